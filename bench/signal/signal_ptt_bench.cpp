// Time from an end signal to the radio's PTT-off command on the CAT line, measured on the real
// program as an operator or a service manager stops it: rqvel --headless with an ICOM radio
// keyed by CAT commands on a pseudo-terminal, a 75 BPS LONG transmission on the air, then
// SIGTERM, SIGINT or SIGHUP. Goal: under 100 ms.
//   rqvel-signal-bench [RUNS]        (RUNS per signal, 5 by default)
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/station_settings.h"
#include "console/temp_station_dir.h"
#include "hostport/pty_pair.h"
#include "modem/modem_types.h"
#include "radio/radio_commands.h"
#include "support/child_process.h"
#include "support/radio_bytes.h"

namespace {

using namespace rqvel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string catBytes(RadioAction action) { return test::catBytes(13, action); }

// Reads the CAT line until `bytes` arrive; false after the limit.
bool waitFor(test::PtyPair& cat, const std::string& bytes, std::chrono::milliseconds limit) {
  std::string seen;
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    seen += cat.drain(5, 0);
    if (seen.find(bytes) != std::string::npos) return true;
  }
  return false;
}

// One run: milliseconds from the signal to the PTT-off bytes, negative when they never came.
double measure(int signalNumber) {
  test::TempStationDir dir;
  test::PtyPair cat;
  dir.writeFile("PORTS.DAT", "5 " + cat.slavePath() + "\n");
  StationSettings settings{};
  applySettingsDefaults(settings);
  settings.mmiCli = 0;
  settings.framingMode = SYNC_EOM;
  settings.catPort = 5;
  settings.catBaud = 19200;
  settings.radioModel = 13;
  settings.pttMethod = 0;
  settings.dataRateMode = 1;
  saveSettings(dir.path(), settings);
  test::ChildProcess station({RQVEL_BIN, "--headless", "--station", dir.path().string(), "--audio", "loopback"});
  if (!station.started() || !station.waitForOutput("STARTUP.DAT", 10s)) return -1;
  cat.drain(300);
  station.write("A MESSAGE THAT TAKES A WHILE AT SEVENTY FIVE BITS PER SECOND\n");
  if (!waitFor(cat, catBytes(RadioAction::PttOn), 10s)) return -1;
  std::this_thread::sleep_for(500ms);  // well into the transmission
  const auto signalled = Clock::now();
  station.signal(signalNumber);
  const bool released = waitFor(cat, catBytes(RadioAction::PttOff), 5s);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - signalled).count();
  station.wait(10s);
  return released ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("%-8s %5s %9s %9s %9s  (ms from the signal to PTT off on the CAT line)\n", "signal", "runs", "min",
              "median", "max");
  bool allMet = true;
  for (const auto& [number, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
    std::vector<double> times;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
      const double ms = measure(number);
      if (ms < 0) ++failed;
      else times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    if (times.empty()) {
      std::printf("%-8s %5d   PTT never released\n", name, runs);
      allMet = false;
      continue;
    }
    std::printf("%-8s %5d %9.2f %9.2f %9.2f%s\n", name, runs, times.front(), times[times.size() / 2], times.back(),
                failed ? "  (some runs never released PTT)" : "");
    allMet = allMet && failed == 0 && times.back() < 100.0;
  }
  std::printf("goal (every run under 100 ms): %s\n", allMet ? "met" : "NOT met");
  return allMet ? 0 : 1;
}

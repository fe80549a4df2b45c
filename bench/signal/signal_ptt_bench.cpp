// How fast the radio is unkeyed on each way a station ends, or stops a transmission, measured on
// the real program as an operator, a host or a service manager meets it: rqvel with an ICOM
// radio keyed by CI-V commands on a pseudo-terminal CAT port, a host on a pseudo-terminal data
// port, loopback audio, a 75 BPS LONG message on the air, then
//   - SIGTERM, SIGINT or SIGHUP to the headless station, and to the window (offscreen platform);
//   - the host's <<CMD:KILLTX>>;
//   - SIGKILL, then the station started again: from its start to the PTT-off it sends when it
//     opens the CAT port.
// Each time is from the event to the PTT-off bytes on the CAT line. Goal: under 100 ms for the
// signals and the kill; the restart is reported as it is.
//   rqvel-signal-bench [RUNS]        (RUNS per path, 5 by default)
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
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

double msSince(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

// A station folder with the radio on one pseudo-terminal and the host on another.
struct Rig {
  test::TempStationDir dir;
  test::PtyPair cat;
  test::PtyPair host;

  Rig() {
    dir.writeFile("PORTS.DAT", "5 " + cat.slavePath() + "\n3 " + host.slavePath() + "\n");
    // The window would stop its start-up at the "FILE NOT FOUND" box of a missing script.
    dir.writeFile("CONFIG.DAT", "");
    dir.writeFile("STARTUP.DAT", "");
    StationSettings settings{};
    applySettingsDefaults(settings);
    settings.framingMode = SYNC_EOM;
    settings.catPort = 5;
    settings.catBaud = 19200;
    settings.radioModel = 13;
    settings.pttMethod = 0;
    settings.dataPort = 3;
    settings.dataBaud = 115200;
    settings.dataRateMode = 1;
    saveSettings(dir.path(), settings);
  }

  std::unique_ptr<test::ChildProcess> start(bool window) {
    std::vector<std::string> argv{RQVEL_BIN, "--station", dir.path().string(), "--audio", "loopback"};
    if (!window) argv.insert(argv.begin() + 1, "--headless");
    auto station = std::make_unique<test::ChildProcess>(argv);
    return station;
  }

  // Up once the host is answered: the ports are open and the start-up is over.
  bool answersHost() {
    const auto end = Clock::now() + 15s;
    std::string answer;
    while (Clock::now() < end && answer.find("v200b1000tb1001") == std::string::npos) {
      host.sendToStation("<<CMD:VER?>>");
      answer += host.drain(300, 20);
    }
    return answer.find("v200b1000tb1001") != std::string::npos;
  }

  // A host message on the air, half a second into its transmission.
  bool keyed() {
    cat.drain(50, 10);
    host.sendToStation("A HOST MESSAGE THAT TAKES A WHILE AT SEVENTY FIVE BITS PER SECOND\r\n");
    if (!waitFor(cat, catBytes(RadioAction::PttOn), 15s)) return false;
    std::this_thread::sleep_for(500ms);
    return true;
  }
};

// One run of a path: milliseconds to PTT off, negative when it never came.
using Path = std::function<double()>;

double endBySignal(bool window, int number) {
  Rig rig;
  auto station = rig.start(window);
  if (!rig.answersHost() || !rig.keyed()) return -1;
  const auto signalled = Clock::now();
  station->signal(number);
  const bool released = waitFor(rig.cat, catBytes(RadioAction::PttOff), 5s);
  const double ms = msSince(signalled);
  station->wait(15s);
  return released ? ms : -1;
}

double killByHost() {
  Rig rig;
  auto station = rig.start(false);
  if (!rig.answersHost() || !rig.keyed()) return -1;
  const auto asked = Clock::now();
  rig.host.sendToStation("<<CMD:KILLTX>>");
  const bool released = waitFor(rig.cat, catBytes(RadioAction::PttOff), 5s);
  const double ms = msSince(asked);
  station->signal(SIGTERM);
  station->wait(15s);
  return released ? ms : -1;
}

double restartAfterSigkill() {
  Rig rig;
  {
    auto station = rig.start(false);
    if (!rig.answersHost() || !rig.keyed()) return -1;
    station->signal(SIGKILL);
    station->wait(5s);
  }
  rig.cat.drain(50, 10);
  const auto started = Clock::now();
  auto again = rig.start(false);
  const bool released = waitFor(rig.cat, catBytes(RadioAction::PttOff), 10s);
  const double ms = msSince(started);
  again->signal(SIGTERM);
  again->wait(15s);
  return released ? ms : -1;
}

struct Row {
  const char* name;
  Path run;
  bool goal100ms;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // The window runs on Qt's offscreen platform, its settings in a folder of its own.
  test::TempStationDir qtHome;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_CONFIG_HOME", qtHome.path().c_str(), 1);
  setenv("XDG_RUNTIME_DIR", qtHome.path().c_str(), 1);
  const Row rows[] = {
      {"headless SIGTERM", [] { return endBySignal(false, SIGTERM); }, true},
      {"headless SIGINT", [] { return endBySignal(false, SIGINT); }, true},
      {"headless SIGHUP", [] { return endBySignal(false, SIGHUP); }, true},
      {"window SIGTERM", [] { return endBySignal(true, SIGTERM); }, true},
      {"window SIGINT", [] { return endBySignal(true, SIGINT); }, true},
      {"window SIGHUP", [] { return endBySignal(true, SIGHUP); }, true},
      {"host KILLTX", killByHost, true},
      {"start after SIGKILL", restartAfterSigkill, false},
  };
  std::printf("%-20s %5s %9s %9s %9s  (ms from the event to PTT off on the CAT line)\n", "path", "runs", "min",
              "median", "max");
  bool allMet = true;
  for (const Row& row : rows) {
    std::vector<double> times;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
      const double ms = row.run();
      if (ms < 0) ++failed;
      else times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    if (times.empty()) {
      std::printf("%-20s %5d   PTT never released\n", row.name, runs);
      allMet = false;
      continue;
    }
    std::printf("%-20s %5d %9.2f %9.2f %9.2f%s\n", row.name, runs, times.front(), times[times.size() / 2],
                times.back(), failed ? "  (some runs never released PTT)" : "");
    allMet = allMet && failed == 0 && (!row.goal100ms || times.back() < 100.0);
  }
  std::printf("goal (every signal and kill under 100 ms, every path released): %s\n", allMet ? "met" : "NOT met");
  return allMet ? 0 : 1;
}

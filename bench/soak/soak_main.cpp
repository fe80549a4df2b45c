// The soak: a day of station traffic pushed through one headless station as fast as it runs.
// The station listens to its own transmissions on a loopback whose far side the soak controls
// (silence, a clean path, white noise, fading); a host program on the data port (a
// pseudo-terminal) sets the mode and framing, sends messages and asks questions, and reads
// what the station delivers. Every simulated hour is traffic of every mode and framing at
// SNRs where a message must arrive, with long silences, or (one hour in six) noise alone.
// Reported per hour: messages sent, arrived whole, damaged, lost, bytes delivered from noise,
// resident memory and CPU time.
//   rqvel-soak [--hours H] [--seed N] [--out FILE.md] [--events FILE]
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console/headless_console.h"
#include "common/station_settings.h"
#include "console/temp_station_dir.h"
#include "hostport/pty_pair.h"
#include "hostport/remote_commands.h"
#include "modem/modem_core.h"
#include "soak_ether.h"
#include "station/station.h"

namespace {

using namespace rqvel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The host program at the far end of the data port.
class Host {
 public:
  explicit Host(test::PtyPair& pty) : pty_(pty), reader_([this] { readLoop(); }) {}
  ~Host() {
    stop_ = true;
    reader_.join();
  }
  // One write, then the pause that ends it (the station's end gap is 150 ms).
  void send(const std::string& bytes) {
    pty_.sendToStation(bytes);
    std::this_thread::sleep_for(250ms);
  }
  std::string take() {
    std::lock_guard lock(mutex_);
    std::string out;
    out.swap(received_);
    return out;
  }
  // Waits until `expected` has arrived and the line is quiet, or nothing more has arrived for
  // `quiet`. On a loaded machine this thread may be held up for longer than a short pause, which
  // must not make a late message look lost.
  void waitFor(const std::string& expected, std::chrono::milliseconds quiet) {
    std::size_t seen = SIZE_MAX;
    auto lastGrowth = Clock::now();
    // Within the five seconds without sound that the station takes for a failed sound card.
    const auto end = lastGrowth + 4s;
    while (Clock::now() < end) {
      std::this_thread::sleep_for(10ms);
      std::lock_guard lock(mutex_);
      if (received_.size() != seen) {
        seen = received_.size(), lastGrowth = Clock::now();
        continue;
      }
      // What the station delivers behind the message (its line end) is the message's too.
      const auto idle = Clock::now() - lastGrowth;
      if (idle >= quiet || (idle >= 200ms && received_.find(expected) != std::string::npos)) return;
    }
  }
  // Sends a query and waits for its reply line; the reply, or empty after three seconds. Other
  // bytes that arrive meanwhile stay for the caller to count.
  std::string ask(const std::string& query) {
    pty_.sendToStation(query);
    const auto end = Clock::now() + 3s;
    while (Clock::now() < end) {
      std::this_thread::sleep_for(5ms);
      std::lock_guard lock(mutex_);
      const std::size_t at = received_.find(query);
      const std::size_t eol = at == std::string::npos ? at : received_.find("\r\n", at);
      if (eol != std::string::npos) {
        std::string reply = received_.substr(at, eol - at);
        received_.erase(at, eol + 2 - at);
        return reply;
      }
    }
    return {};
  }

 private:
  void readLoop() {
    while (!stop_) {
      const std::string got = pty_.drain(20, 2);
      if (got.empty()) continue;
      std::lock_guard lock(mutex_);
      received_ += got;
    }
  }

  test::PtyPair& pty_;
  std::mutex mutex_;
  std::string received_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

enum class Framing { SyncEom, AsyncEom, SyncNoe, Trans };

struct Case {
  int mode;
  Framing framing;
  const char* channel;  // "clean" or a channel preset
  double snrDb;
};

const char* framingName(Framing f) {
  switch (f) {
    case Framing::SyncEom: return "SYNC_EOM";
    case Framing::AsyncEom: return "ASYNC_EOM";
    case Framing::SyncNoe: return "SYNC_NOE";
    case Framing::Trans: return "TRANS";
  }
  return "";
}

// Every mode in every framing, on a clean path, white noise, or a fading channel, at an SNR
// with a wide margin over what the mode needs (see docs/PERFORMANCE.md).
std::vector<Case> trafficCases() {
  const int modes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13};
  const Framing framings[] = {Framing::SyncEom, Framing::AsyncEom, Framing::SyncNoe, Framing::Trans};
  static const char* kChannels[] = {"clean", "awgn", "good", "moderate"};
  std::vector<Case> cases;
  for (std::size_t m = 0; m < std::size(modes); ++m)
    for (std::size_t f = 0; f < std::size(framings); ++f) {
      // The channel turns with the mode, so every framing meets every channel.
      const std::size_t pick = (m + f) % 4;
      if (modes[m] == 13) {  // uncoded: one bit error loses the message; no fading
        cases.push_back({modes[m], framings[f], pick % 2 ? "awgn" : "clean", 25.0});
        continue;
      }
      cases.push_back({modes[m], framings[f], kChannels[pick], pick == 1 ? 20.0 : 30.0});
    }
  return cases;
}

// The message's bytes: its number, then printable text (ASYNC_EOM, SYNC_NOE) or any byte but
// the host's command marker (SYNC_EOM, TRANS). Short at the slow rates.
std::string messageBytes(const Case& c, int number, std::mt19937& rng) {
  const int longest = c.mode <= 1 ? 60 : c.mode <= 3 ? 120 : 400;
  std::string text = "SOAK " + std::to_string(number) + " " + std::string(dataRateCode(c.mode)) + " " +
                     framingName(c.framing) + " ";
  const int extra = std::uniform_int_distribution<int>(10, longest)(rng);
  const bool binary = c.framing == Framing::SyncEom || c.framing == Framing::Trans;
  for (int i = 0; i < extra; ++i) {
    char ch = binary ? static_cast<char>(rng() & 0xFF) : static_cast<char>(' ' + rng() % 95);
    // No "<<CMD", "<>" or ">>": the station would take the message for a command and refuse it.
    if (ch == '<' || ch == 0 || (ch == '>' && text.back() == '>')) ch = 'x';
    text += ch;
  }
  return text + "\r\n";
}

struct HourFigures {
  int sent = 0, whole = 0, damaged = 0, lost = 0;
  std::size_t falseBytes = 0;
  int falseBursts = 0;
  int queries = 0, queriesUnanswered = 0;
  double rssMb = 0, anonMb = 0, heapMb = 0, cpuSeconds = 0, wallSeconds = 0;
  bool noiseOnly = false;
};

// What the program holds from the allocator: resident memory that grows while this stays flat is
// the allocator settling (arenas of new threads, fragments), not a leak.
double heapInUseMb() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

double residentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The anonymous part of the resident set (heap, stacks): what the program itself holds, apart
// from pages of its code and libraries mapped in as new paths run for the first time.
double anonymousResidentMb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "RssAnon:") {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return 0;
}

double cpuSeconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

class Soak {
 public:
  Soak(Station& station, Host& host, soak::SoakEther& ether, uint64_t seed, std::FILE* events)
      : station_(station),
        host_(host),
        ether_(ether),
        rng_(static_cast<std::mt19937::result_type>(seed)),
        seed_(seed),
        events_(events) {}

  HourFigures runHour(int hour, double hourEnds) {
    HourFigures f;
    f.noiseOnly = hour % 6 == 5;
    if (f.noiseOnly) {
      ether_.setChannel("awgn", 10.0, seed_ + static_cast<uint64_t>(hour));
      while (ether_.seconds() < hourEnds) {
        waitSimulated(300.0, hourEnds);
        countFalse(f);
        query(f);
      }
      return f;
    }
    const std::vector<Case> cases = trafficCases();
    while (ether_.seconds() < hourEnds - 120.0) {
      const Case& c = cases[static_cast<std::size_t>(next_++) % cases.size()];
      sendMessage(c, f);
      if (next_ % 5 == 0) query(f);
      if (next_ % 15 == 0) {  // a long silence on the band
        ether_.setSilence();
        waitSimulated(600.0, hourEnds);
        countFalse(f);
      }
    }
    ether_.setSilence();
    waitSimulated(hourEnds - ether_.seconds(), hourEnds);
    countFalse(f);
    return f;
  }

 private:
  void waitSimulated(double seconds, double notAfter) {
    const double until = std::min(ether_.seconds() + seconds, notAfter);
    while (ether_.seconds() < until) std::this_thread::sleep_for(2ms);
  }

  // Whatever the station delivered while no message was on the air came from noise.
  void countFalse(HourFigures& f) {
    const std::string stray = host_.take();
    if (stray.empty()) return;
    f.falseBytes += stray.size();
    ++f.falseBursts;
    std::fprintf(stderr, "false delivery of %zu bytes at %.0f s\n", stray.size(), ether_.seconds());
  }

  void query(HourFigures& f) {
    static const char* kQueries[] = {"<<CMD:MDM STATE?>>", "<<CMD:TX?>>", "<<CMD:RXDATARATE?>>", "<<CMD:DATA RATE?>>",
                                     "<<CMD:MODE?>>"};
    countFalse(f);
    const std::string q = kQueries[queries_++ % 5];
    ++f.queries;
    const Held held(ether_);
    if (host_.ask(q).empty()) ++f.queriesUnanswered;
  }

  // The simulated clock stands still while the host talks to the station.
  struct Held {
    explicit Held(soak::SoakEther& ether) : ether(ether) { ether.hold(); }
    ~Held() { ether.release(); }
    soak::SoakEther& ether;
  };

  void hostSend(const std::string& bytes) {
    const Held held(ether_);
    host_.send(bytes);
  }

  // A setting, then its query until the station says it took it. The host protocol tells a
  // command from a message by the pause between them; a station held up longer than that pause
  // (a loaded machine) reads both as one command and the message is lost, which the soak is
  // not here to count.
  void setting(const std::string& command, const std::string& query, const std::string& value) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      hostSend(command);
      bool taken = false;
      {
        const Held held(ether_);
        taken = host_.ask(query) == query + value;
      }
      if (taken) return;
      std::fprintf(stderr, "not taken at once: %s\n", command.c_str());
      // Sound flows again before the next try: the station takes five seconds without it
      // for a failed sound card.
      waitSimulated(0.5, 1e12);
    }
  }

  void configure(const Case& c) {
    if (c.mode != mode_) {
      const std::string code(dataRateCode(c.mode));
      setting("<<CMD:DATA RATE>>" + code, "<<CMD:DATA RATE?>>", code);
      mode_ = c.mode;
    }
    const bool trans = c.framing == Framing::Trans;
    if (trans != trans_) {
      setting(trans ? "<<CMD:TRANS ENABLE>>" : "<<CMD:TRANS DISABLE>>", "<<CMD:TRANS?>>", trans ? "ENABLED" : "DISABLE");
      trans_ = trans;
    }
    if (!trans && c.framing != framing_) {
      setting(std::string("<<CMD:MODE ") + framingName(c.framing) + ">>", "<<CMD:MODE?>>", framingName(c.framing));
      framing_ = c.framing;
    }
    if (std::string(c.channel) == "clean") ether_.setClean();
    else ether_.setChannel(c.channel, c.snrDb, seed_ * 7919 + static_cast<uint64_t>(next_));
  }

  void sendMessage(const Case& c, HourFigures& f) {
    configure(c);
    countFalse(f);
    const std::string message = messageBytes(c, next_, rng_);
    // A marker in the event log, to find what the station said about a message that failed.
    const std::string what = std::string(dataRateCode(c.mode)) + " " + framingName(c.framing) + " " + c.channel + " " +
                             std::to_string(static_cast<int>(c.snrDb)) + " dB";
    std::fprintf(events_, "---- soak: message %d at %.0f s: %s\n", next_, ether_.seconds(), what.c_str());
    hostSend(message);
    ++f.sent;
    ModemCore& modem = station_.modem();
    const auto wallEnd = Clock::now() + 120s;
    for (int i = 0; i < 300 && !modem.isTransmitBusy(); ++i) std::this_thread::sleep_for(2ms);
    while (modem.isTransmitBusy() && Clock::now() < wallEnd) std::this_thread::sleep_for(2ms);
    waitSimulated(12.0, 1e12);  // the long interleaver and the end of the message
    std::string got;
    {
      const Held held(ether_);
      host_.waitFor(message.substr(0, message.size() - 2), 1s);
      got = host_.take();
    }
    const char* verdict = nullptr;
    if (got.find(message.substr(0, message.size() - 2)) != std::string::npos) ++f.whole;
    else if (!got.empty()) ++f.damaged, verdict = "damaged";
    else ++f.lost, verdict = "lost";
    if (!verdict) return;
    std::fprintf(stderr, "%s: message %d, %s (%zu of %zu bytes arrived)\n", verdict, next_, what.c_str(), got.size(),
                 message.size());
    std::fprintf(events_, "---- soak: message %d %s\n", next_, verdict);
  }

  Station& station_;
  Host& host_;
  soak::SoakEther& ether_;
  std::mt19937 rng_;
  uint64_t seed_;
  std::FILE* events_;
  int next_ = 0;
  int queries_ = 0;
  int mode_ = -1;
  bool trans_ = false;
  Framing framing_ = Framing::SyncEom;
};

std::string row(int hour, const HourFigures& f) {
  char line[256];
  std::snprintf(line, sizeof line, "| %d | %s | %d | %d | %d | %d | %zu (%d) | %d/%d | %.1f | %.1f | %.2f | %.1f | %.0f |", hour + 1,
                f.noiseOnly ? "noise only" : "traffic", f.sent, f.whole, f.damaged, f.lost, f.falseBytes, f.falseBursts,
                f.queries - f.queriesUnanswered, f.queries, f.rssMb, f.anonMb, f.heapMb, f.cpuSeconds, f.wallSeconds);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  double hours = 24;
  uint64_t seed = 1;
  std::string out, events = "/dev/null";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--hours") hours = std::atof(argv[i + 1]);
    else if (key == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (key == "--out") out = argv[i + 1];
    else if (key == "--events") events = argv[i + 1];
    else {
      std::fprintf(stderr, "usage: %s [--hours H] [--seed N] [--out FILE.md] [--events FILE]\n", argv[0]);
      return 2;
    }
  }

  test::TempStationDir dir;
  test::PtyPair dataPty;
  dir.writeFile("PORTS.DAT", "6 " + dataPty.slavePath() + "\n");
  StationSettings settings{};
  applySettingsDefaults(settings);
  settings.dataPort = 6;
  settings.dataBaud = 115200;
  settings.catPort = 0;
  settings.framingMode = SYNC_EOM;
  saveSettings(dir.path(), settings);

  std::FILE* eventFile = std::fopen(events.c_str(), "w");
  if (!eventFile) {
    std::fprintf(stderr, "cannot write %s\n", events.c_str());
    return 2;
  }
  HeadlessConsole view(eventFile);
  soak::SoakEther* ether = nullptr;
  StationOptions options{dir.path(), "loopback"};
  options.makeAudioDevice = [&ether] {
    auto channel = std::make_unique<soak::SoakEther>();
    ether = channel.get();
    return std::make_unique<LoopbackDevice>(Pacing::AsFastAsPossible, std::move(channel));
  };
  Station station(options, view);
  station.start();
  Host host(dataPty);
  std::this_thread::sleep_for(500ms);
  host.take();
  Soak soak(station, host, *ether, seed, eventFile);

  const std::string header =
      "| Hour | Kind | Sent | Whole | Damaged | Lost | False bytes (bursts) | Queries answered | RSS MB | Anon MB | Heap MB | "
      "CPU s | Wall s |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|---|---|";
  std::printf("%s\n", header.c_str());
  std::vector<HourFigures> all;
  for (int hour = 0; hour < static_cast<int>(hours + 0.999); ++hour) {
    const double cpu0 = cpuSeconds();
    const auto wall0 = Clock::now();
    const double hourEnds = std::min(hours, hour + 1.0) * 3600.0;
    HourFigures f = soak.runHour(hour, hourEnds);
    f.cpuSeconds = cpuSeconds() - cpu0;
    f.wallSeconds = std::chrono::duration<double>(Clock::now() - wall0).count();
    f.rssMb = residentMb();
    f.anonMb = anonymousResidentMb();
    f.heapMb = heapInUseMb();
    std::printf("%s\n", row(hour, f).c_str());
    std::fflush(stdout);
    all.push_back(f);
  }
  station.exit();
  station.destroy();

  HourFigures total;
  double rssMin = 1e9, rssMax = 0, anonMin = 1e9, anonMax = 0, heapMin = 1e9, heapMax = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const HourFigures& f = all[i];
    total.sent += f.sent, total.whole += f.whole, total.damaged += f.damaged, total.lost += f.lost;
    total.falseBytes += f.falseBytes, total.falseBursts += f.falseBursts;
    total.queries += f.queries, total.queriesUnanswered += f.queriesUnanswered;
    total.cpuSeconds += f.cpuSeconds, total.wallSeconds += f.wallSeconds;
    if (i == 0) continue;
    rssMin = std::min(rssMin, f.rssMb), rssMax = std::max(rssMax, f.rssMb);
    anonMin = std::min(anonMin, f.anonMb), anonMax = std::max(anonMax, f.anonMb);
    heapMin = std::min(heapMin, f.heapMb), heapMax = std::max(heapMax, f.heapMb);
  }
  char summary[768];
  std::snprintf(summary, sizeof summary,
                "%.1f simulated hours in %.0f s wall, %.0f s CPU (%.0f s CPU per simulated hour): %d messages sent, %d "
                "whole, %d damaged, %d lost; %zu bytes in %d false deliveries from noise; %d of %d queries answered; "
                "resident memory after the first hour %.1f to %.1f MB (spread %.2f MB), anonymous %.1f to %.1f MB (spread %.2f MB), heap in use %.2f to %.2f MB",
                hours, total.wallSeconds, total.cpuSeconds, total.cpuSeconds / hours, total.sent, total.whole,
                total.damaged, total.lost, total.falseBytes, total.falseBursts, total.queries - total.queriesUnanswered,
                total.queries, all.size() > 1 ? rssMin : 0.0, all.size() > 1 ? rssMax : 0.0,
                all.size() > 1 ? rssMax - rssMin : 0.0, all.size() > 1 ? anonMin : 0.0, all.size() > 1 ? anonMax : 0.0,
                all.size() > 1 ? anonMax - anonMin : 0.0, all.size() > 1 ? heapMin : 0.0, all.size() > 1 ? heapMax : 0.0);
  std::printf("\n%s\n", summary);
  if (!out.empty()) {
    std::ofstream file(out);
    file << header << "\n";
    for (std::size_t i = 0; i < all.size(); ++i) file << row(static_cast<int>(i), all[i]) << "\n";
    file << "\n" << summary << "\n";
  }
  std::fclose(eventFile);
  const bool rssFlat = all.size() <= 1 || rssMax - rssMin <= 1.0;
  return total.falseBursts == 0 && rssFlat ? 0 : 1;
}

// Two station programs (rqvel --headless) on one ether, each with the soak's host on its data
// port. Station A hears the ether through moderate fading at 30 dB, station B through white
// noise at 25 dB: a message that the one-station soak sends over fading goes from B to A, every
// other one from A to B. The ether runs in step at up to `speed` times real time, and its own
// clock is the soak's; the hosts' pauses on the data ports are wall time and pass on it as
// `speed` times as much band.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/ether_medium.h"
#include "common/station_settings.h"
#include "console/temp_station_dir.h"
#include "hostport/pty_pair.h"
#include "modem/modem_types.h"
#include "hostport/remote_commands.h"
#include "soak_host.h"
#include "soak_options.h"
#include "soak_traffic.h"
#include "station_process.h"

namespace rqvel::soak {
namespace {

// One station with its folder, its data port and the host on it, and what the host last set.
struct Side {
  Side(const SoakOptions& o, const std::string& audio, const std::string& output) {
    prepareStationFolder(dir, pty);
    process = std::make_unique<StationProcess>(
        std::vector<std::string>{o.rqvel, "--headless", "--station", dir.path().string(), "--audio", audio}, output);
  }
  test::TempStationDir dir;
  test::PtyPair pty;
  std::unique_ptr<StationProcess> process;
  Host host{pty};
  int mode = -1;
  bool trans = false;
  Framing framing = Framing::SyncEom;
};

class TwoStationSoak {
 public:
  TwoStationSoak(const SoakOptions& o, const std::string& ether)
      : o_(o), rng_(static_cast<std::mt19937::result_type>(o.seed)) {
    const std::string common = "ether:" + ether + ",speed=" + std::to_string(o.speed);
    const std::string base = o.eventsPath.empty() || o.eventsPath == "/dev/null" ? "/dev/null" : o.eventsPath;
    a_ = std::make_unique<Side>(o, common + ",channel=moderate,snr=30,seed=" + std::to_string(o.seed * 2 + 1),
                                base == "/dev/null" ? base : base + ".A");
    for (int i = 0; i < 500 && !clock_.open(ether); ++i) std::this_thread::sleep_for(10ms);
    if (!clock_.open(ether)) throw std::runtime_error("station A did not make the ether " + ether);
    b_ = std::make_unique<Side>(o, common + ",snr=25,seed=" + std::to_string(o.seed * 2 + 2),
                                base == "/dev/null" ? base : base + ".B");
    std::this_thread::sleep_for(1s);
    a_->host.take();
    b_->host.take();
    start_ = clock_.frontTick();
  }

  std::vector<pid_t> pids() const { return {a_->process->pid(), b_->process->pid()}; }

  HourFigures runHour(int hour, double hourEnds) {
    HourFigures f;
    f.noiseOnly = hour % 6 == 5;
    if (f.noiseOnly) {
      while (seconds() < hourEnds) {
        waitSimulated(300.0, hourEnds);
        countFalse(f);
        query(f);
      }
      return f;
    }
    const std::vector<Case> cases = trafficCases();
    while (seconds() < hourEnds - 120.0) {
      sendMessage(cases[static_cast<std::size_t>(next_++) % cases.size()], f);
      if (next_ % 5 == 0) query(f);
      if (next_ % 15 == 0) {  // a long silence on the band
        waitSimulated(600.0, hourEnds);
        countFalse(f);
      }
    }
    waitSimulated(hourEnds - seconds(), hourEnds);
    countFalse(f);
    return f;
  }

 private:
  double seconds() const { return static_cast<double>(clock_.frontTick() - start_) * 0.2; }

  // Both stations must go on ticking: a soak that stands still has found a fault.
  void waitSimulated(double span, double notAfter) {
    const double until = std::min(seconds() + span, notAfter);
    double last = seconds();
    auto moved = Clock::now();
    while (seconds() < until) {
      std::this_thread::sleep_for(2ms);
      if (seconds() != last) last = seconds(), moved = Clock::now();
      if (Clock::now() - moved > 30s || !a_->process->running() || !b_->process->running())
        throw std::runtime_error("the ether stood still at " + std::to_string(seconds()) + " s");
    }
  }

  void countFalse(HourFigures& f) {
    for (Side* side : {a_.get(), b_.get()}) {
      const std::string stray = side->host.take();
      if (stray.empty()) continue;
      f.falseBytes += stray.size();
      ++f.falseBursts;
      std::fprintf(stderr, "false delivery of %zu bytes at %s at %.0f s\n", stray.size(), side == a_.get() ? "A" : "B",
                   seconds());
    }
  }

  void query(HourFigures& f) {
    static const char* kQueries[] = {"<<CMD:MDM STATE?>>", "<<CMD:TX?>>", "<<CMD:RXDATARATE?>>", "<<CMD:DATA RATE?>>",
                                     "<<CMD:MODE?>>"};
    countFalse(f);
    Side& side = queries_ % 2 == 0 ? *a_ : *b_;
    const std::string q = kQueries[queries_++ % 5];
    ++f.queries;
    if (side.host.ask(q).empty()) ++f.queriesUnanswered;
  }

  void setting(Side& side, const std::string& command, const std::string& query, const std::string& value) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      side.host.send(command);
      if (side.host.ask(query) == query + value) return;
      std::fprintf(stderr, "not taken at once: %s\n", command.c_str());
      waitSimulated(0.5, 1e12);
    }
  }

  void configure(Side& side, const Case& c) {
    if (c.mode != side.mode) {
      const std::string code(dataRateCode(c.mode));
      setting(side, "<<CMD:DATA RATE>>" + code, "<<CMD:DATA RATE?>>", code);
      side.mode = c.mode;
    }
    const bool trans = c.framing == Framing::Trans;
    if (trans != side.trans) {
      setting(side, trans ? "<<CMD:TRANS ENABLE>>" : "<<CMD:TRANS DISABLE>>", "<<CMD:TRANS?>>",
              trans ? "ENABLED" : "DISABLE");
      side.trans = trans;
    }
    if (!trans && c.framing != side.framing) {
      setting(side, std::string("<<CMD:MODE ") + framingName(c.framing) + ">>", "<<CMD:MODE?>>", framingName(c.framing));
      side.framing = c.framing;
    }
  }

  void sendMessage(const Case& c, HourFigures& f) {
    const bool fading = std::string(c.channel) == "good" || std::string(c.channel) == "moderate";
    Side& sender = fading ? *b_ : *a_;
    Side& receiver = fading ? *a_ : *b_;
    configure(sender, c);
    configure(receiver, c);
    countFalse(f);
    const std::string message = messageBytes(c, next_, rng_);
    const std::string body = message.substr(0, message.size() - 2);
    const std::string what = std::string(dataRateCode(c.mode)) + " " + framingName(c.framing) + " " +
                             (fading ? "B to A (moderate fading, 30 dB)" : "A to B (white noise, 25 dB)");
    std::fprintf(o_.events, "---- soak: message %d at %.0f s: %s\n", next_, seconds(), what.c_str());
    std::fflush(o_.events);
    sender.host.send(message);
    ++f.sent;
    // Until it has arrived to its line end (at the slow rates that comes a group of bytes after
    // the text), or could no longer arrive.
    const double by = seconds() + receivedWithin(c, message.size());
    while (seconds() < by && !receiver.host.holds(message)) waitSimulated(0.2, by);
    receiver.host.waitFor(message, 1s);
    const std::string got = receiver.host.take();
    const char* verdict = nullptr;
    if (got.find(body) != std::string::npos) ++f.whole;
    else if (!got.empty()) ++f.damaged, verdict = "damaged";
    else ++f.lost, verdict = "lost";
    if (!verdict) return;
    std::fprintf(stderr, "%s: message %d, %s (%zu of %zu bytes arrived)\n", verdict, next_, what.c_str(), got.size(),
                 message.size());
    std::fprintf(o_.events, "---- soak: message %d %s\n", next_, verdict);
  }

  const SoakOptions& o_;
  std::mt19937 rng_;
  std::unique_ptr<Side> a_, b_;
  ether::EtherObserver clock_;
  int64_t start_ = 0;
  int next_ = 0;
  int queries_ = 0;
};

}  // namespace

std::vector<HourFigures> runTwoStations(const SoakOptions& o, const HourReport& report) {
  const std::string name = "soak-" + std::to_string(getpid());
  TwoStationSoak soak(o, name);
  std::vector<HourFigures> all;
  std::vector<double> cpu(2, 0.0);
  for (int hour = 0; hour < static_cast<int>(o.hours + 0.999); ++hour) {
    const auto wall0 = Clock::now();
    HourFigures f = soak.runHour(hour, std::min(o.hours, hour + 1.0) * 3600.0);
    f.wallSeconds = std::chrono::duration<double>(Clock::now() - wall0).count();
    const std::vector<pid_t> pids = soak.pids();
    for (std::size_t s = 0; s < pids.size(); ++s) {
      StationFigures station = processFigures(pids[s]);
      const double total = station.cpuSeconds;
      station.cpuSeconds -= cpu[s];
      cpu[s] = total;
      f.stations.push_back(station);
    }
    report(hour, f);
    all.push_back(f);
  }
  return all;
}

}  // namespace rqvel::soak

// One headless station inside the soak's process, on a loopback whose far side the soak sets
// per message (silence, a clean path, white noise, fading). The simulated clock is the audio
// itself; it stands still while the host talks to the station.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/loopback_device.h"
#include "common/station_settings.h"
#include "console/headless_console.h"
#include "console/temp_station_dir.h"
#include "hostport/pty_pair.h"
#include "hostport/remote_commands.h"
#include "modem/modem_core.h"
#include "soak_host.h"
#include "soak_options.h"
#include "soak_radio_path.h"
#include "soak_traffic.h"
#include "station/station.h"

namespace rqvel::soak {
namespace {

class OneStationSoak {
 public:
  OneStationSoak(Station& station, Host& host, SoakRadioPath& radio, uint64_t seed, std::FILE* events)
      : station_(station),
        host_(host),
        radio_(radio),
        rng_(static_cast<std::mt19937::result_type>(seed)),
        seed_(seed),
        events_(events) {}

  HourFigures runHour(int hour, double hourEnds) {
    HourFigures f;
    f.noiseOnly = hour % 6 == 5;
    if (f.noiseOnly) {
      radio_.setChannel("awgn", 10.0, seed_ + static_cast<uint64_t>(hour));
      while (radio_.seconds() < hourEnds) {
        waitSimulated(300.0, hourEnds);
        countFalse(f);
        query(f);
      }
      return f;
    }
    const std::vector<Case> cases = trafficCases();
    while (radio_.seconds() < hourEnds - 120.0) {
      const Case& c = cases[static_cast<std::size_t>(next_++) % cases.size()];
      sendMessage(c, f);
      if (next_ % 5 == 0) query(f);
      if (next_ % 15 == 0) {  // a long silence on the band
        radio_.setSilence();
        waitSimulated(600.0, hourEnds);
        countFalse(f);
      }
    }
    radio_.setSilence();
    waitSimulated(hourEnds - radio_.seconds(), hourEnds);
    countFalse(f);
    return f;
  }

 private:
  void waitSimulated(double seconds, double notAfter) {
    const double until = std::min(radio_.seconds() + seconds, notAfter);
    while (radio_.seconds() < until) std::this_thread::sleep_for(2ms);
  }

  // Whatever the station delivered while no message was on the air came from noise.
  void countFalse(HourFigures& f) {
    const std::string stray = host_.take();
    if (stray.empty()) return;
    f.falseBytes += stray.size();
    ++f.falseBursts;
    std::fprintf(stderr, "false delivery of %zu bytes at %.0f s\n", stray.size(), radio_.seconds());
  }

  void query(HourFigures& f) {
    static const char* kQueries[] = {"<<CMD:MDM STATE?>>", "<<CMD:TX?>>", "<<CMD:RXDATARATE?>>", "<<CMD:DATA RATE?>>",
                                     "<<CMD:MODE?>>"};
    countFalse(f);
    const std::string q = kQueries[queries_++ % 5];
    ++f.queries;
    const Held held(radio_);
    if (host_.ask(q).empty()) ++f.queriesUnanswered;
  }

  // The simulated clock stands still while the host talks to the station.
  struct Held {
    explicit Held(SoakRadioPath& radio) : radio(radio) { radio.hold(); }
    ~Held() { radio.release(); }
    SoakRadioPath& radio;
  };

  void hostSend(const std::string& bytes) {
    const Held held(radio_);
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
        const Held held(radio_);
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
    if (std::string(c.channel) == "clean") radio_.setClean();
    else radio_.setChannel(c.channel, c.snrDb, seed_ * 7919 + static_cast<uint64_t>(next_));
  }

  void sendMessage(const Case& c, HourFigures& f) {
    configure(c);
    countFalse(f);
    const std::string message = messageBytes(c, next_, rng_);
    // A marker in the event log, to find what the station said about a message that failed.
    const std::string what = std::string(dataRateCode(c.mode)) + " " + framingName(c.framing) + " " + c.channel + " " +
                             std::to_string(static_cast<int>(c.snrDb)) + " dB";
    std::fprintf(events_, "---- soak: message %d at %.0f s: %s\n", next_, radio_.seconds(), what.c_str());
    hostSend(message);
    ++f.sent;
    ModemCore& modem = station_.modem();
    const auto wallEnd = Clock::now() + 120s;
    for (int i = 0; i < 300 && !modem.isTransmitBusy(); ++i) std::this_thread::sleep_for(2ms);
    while (modem.isTransmitBusy() && Clock::now() < wallEnd) std::this_thread::sleep_for(2ms);
    waitSimulated(12.0, 1e12);  // the long interleaver and the end of the message
    std::string got;
    {
      const Held held(radio_);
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
  SoakRadioPath& radio_;
  std::mt19937 rng_;
  uint64_t seed_;
  std::FILE* events_;
  int next_ = 0;
  int queries_ = 0;
  int mode_ = -1;
  bool trans_ = false;
  Framing framing_ = Framing::SyncEom;
};

}  // namespace

std::vector<HourFigures> runOneStation(const SoakOptions& o, const HourReport& report) {
  test::TempStationDir dir;
  test::PtyPair dataPty;
  prepareStationFolder(dir, dataPty);

  HeadlessConsole view(o.events);
  SoakRadioPath* radio = nullptr;
  StationOptions options{dir.path(), "loopback"};
  options.makeAudioDevice = [&radio] {
    auto channel = std::make_unique<SoakRadioPath>();
    radio = channel.get();
    return std::make_unique<LoopbackDevice>(Pacing::AsFastAsPossible, std::move(channel));
  };
  Station station(options, view);
  station.start();
  Host host(dataPty);
  std::this_thread::sleep_for(500ms);
  host.take();
  OneStationSoak soak(station, host, *radio, o.seed, o.events);

  std::vector<HourFigures> all;
  for (int hour = 0; hour < static_cast<int>(o.hours + 0.999); ++hour) {
    const double cpu0 = ownFigures().cpuSeconds;
    const auto wall0 = Clock::now();
    HourFigures f = soak.runHour(hour, std::min(o.hours, hour + 1.0) * 3600.0);
    f.wallSeconds = std::chrono::duration<double>(Clock::now() - wall0).count();
    f.stations = {ownFigures()};
    f.stations[0].cpuSeconds -= cpu0;
    report(hour, f);
    all.push_back(f);
  }
  station.exit();
  station.destroy();
  return all;
}

}  // namespace rqvel::soak

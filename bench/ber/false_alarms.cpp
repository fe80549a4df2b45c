#include "ber/false_alarms.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <random>
#include <sstream>
#include <thread>

#include "audio/rational_resampler.h"
#include "audio/sound_file_reader.h"
#include "modem/modem_core.h"

namespace rqvel::ber {
namespace {

constexpr double kTwoPiOverRate = 2.0 * std::numbers::pi / kSampleRate;
constexpr double kFullScaleSineRms = 32768.0 * 0.70710678;
constexpr double kLevelDbfs = -20.0;  // as the BER link feeds the receiver

class WhiteSource : public NoiseSource {
 public:
  explicit WhiteSource(uint64_t seed) : rng_(seed) {}
  void fill(float* out, int count) override {
    for (int i = 0; i < count; ++i) out[i] = normal_(rng_);
  }

 private:
  std::mt19937_64 rng_;
  std::normal_distribution<float> normal_{0.0f, 1.0f};
};

// Paul Kellet's three-pole approximation of a 1/f spectrum, scaled to rms 1.
class PinkSource : public NoiseSource {
 public:
  explicit PinkSource(uint64_t seed) : white_(seed) {
    std::vector<float> warm(10 * kSampleRate);
    fill(warm.data(), static_cast<int>(warm.size()));
    double power = 0.0;
    for (float v : warm) power += static_cast<double>(v) * v;
    scale_ = static_cast<float>(scale_ / std::sqrt(power / static_cast<double>(warm.size())));
  }
  void fill(float* out, int count) override {
    white_.fill(out, count);
    for (int i = 0; i < count; ++i) {
      const float w = out[i];
      b0_ = 0.99765f * b0_ + w * 0.0990460f;
      b1_ = 0.96300f * b1_ + w * 0.2965164f;
      b2_ = 0.57000f * b2_ + w * 1.0526913f;
      out[i] = scale_ * (b0_ + b1_ + b2_ + w * 0.1848f);
    }
  }

 private:
  WhiteSource white_;
  float b0_ = 0.0f, b1_ = 0.0f, b2_ = 0.0f;
  float scale_ = 1.0f;
};

// Utterances spoken by espeak-ng in several voices and speeds, at 9600 samples/s, each scaled
// to rms 1. Made once per process.
const std::vector<std::vector<float>>* speechUtterances(std::string& error) {
  static std::mutex mutex;
  static std::vector<std::vector<float>> utterances;
  static std::string failure;
  static bool made = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (made) {
    error = failure;
    return failure.empty() ? &utterances : nullptr;
  }
  made = true;
  const char* texts[] = {
      "CQ CQ CQ this is kilo two alpha bravo charlie calling CQ and standing by",
      "Roger roger, your signal is five by seven, the band is noisy here this evening",
      "Net control to all stations, please check in with your call sign and location",
      "The weather here is overcast with light rain, temperature twelve degrees",
      "Stand by one, I am changing antennas, back to you in a moment, over",
      "Copy that, we will try the data modem on the next frequency, over and out",
      "Numbers follow: seven three one nine, four four zero two, eight six five",
      "Hello hello, can anybody hear me, this is a test of the emergency net",
  };
  const char* voices[] = {"en", "en-us", "de", "fr", "es"};
  const int speeds[] = {130, 170, 210};
  char path[] = "/tmp/rqvel-ber-speech-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    failure = "cannot make a temporary file for espeak-ng";
    error = failure;
    return nullptr;
  }
  close(fd);
  int made_count = 0;
  for (size_t t = 0; t < std::size(texts); ++t) {
    const std::string voice = voices[t % std::size(voices)];
    const int speed = speeds[t % std::size(speeds)];
    const std::string command = "espeak-ng -v " + voice + " -s " + std::to_string(speed) + " -w " + path + " \"" +
                                texts[t] + "\" >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) continue;
    SoundFileReader reader;
    std::string openError;
    if (!reader.open(path, ChannelSelect::Mix, openError)) continue;
    std::vector<float> raw(4096), speech;
    for (long n; (n = reader.read(raw.data(), static_cast<long>(raw.size()))) > 0;) speech.insert(speech.end(), raw.begin(), raw.begin() + n);
    RationalResampler resampler(reader.sampleRate(), kSampleRate);
    std::vector<float> at9600;
    resampler.process(speech.data(), speech.size(), at9600);
    resampler.finish(at9600);
    double power = 0.0;
    for (float v : at9600) power += static_cast<double>(v) * v;
    if (at9600.empty() || !(power > 0.0)) continue;
    // Scaled to rms 1 over the part that is spoken (louder than 1 % of the peak).
    float peak = 0.0f;
    for (float v : at9600) peak = std::max(peak, std::abs(v));
    double spoken = 0.0;
    size_t spokenCount = 0;
    for (float v : at9600)
      if (std::abs(v) > 0.01f * peak) spoken += static_cast<double>(v) * v, ++spokenCount;
    const float scale = static_cast<float>(1.0 / std::sqrt(spoken / static_cast<double>(spokenCount)));
    for (float& v : at9600) v *= scale;
    utterances.push_back(std::move(at9600));
    ++made_count;
  }
  std::remove(path);
  if (made_count == 0) {
    failure = "espeak-ng made no speech (is it installed?)";
    error = failure;
    return nullptr;
  }
  return &utterances;
}

// Utterances one after another in random order, each at a random level within 6 dB, with
// pauses of 0.2 to 1.5 s between them, over the radio's hiss 30 dB below the speech.
class SpeechSource : public NoiseSource {
 public:
  SpeechSource(const std::vector<std::vector<float>>& utterances, uint64_t seed)
      : utterances_(utterances), rng_(seed), hiss_(seed ^ 0x5DEECE66Dull) {}
  void fill(float* out, int count) override {
    hiss_.fill(out, count);
    for (int i = 0; i < count; ++i) {
      out[i] *= 0.0316f;
      if (pause_ > 0) {
        --pause_;
        continue;
      }
      if (!current_) next();
      out[i] += gain_ * (*current_)[at_++];
      if (at_ >= current_->size()) {
        current_ = nullptr;
        pause_ = static_cast<long>(std::uniform_real_distribution<double>(0.2, 1.5)(rng_) * kSampleRate);
      }
    }
  }

 private:
  void next() {
    current_ = &utterances_[rng_() % utterances_.size()];
    at_ = 0;
    gain_ = static_cast<float>(std::pow(10.0, std::uniform_real_distribution<double>(-6.0, 0.0)(rng_) / 20.0));
  }

  const std::vector<std::vector<float>>& utterances_;
  std::mt19937_64 rng_;
  WhiteSource hiss_;
  const std::vector<float>* current_ = nullptr;
  size_t at_ = 0;
  long pause_ = 0;
  float gain_ = 1.0f;
};

// A keyed CW signal: random dots and dashes at 15 to 30 words per minute with the usual gaps,
// the envelope shaped over about 3 ms.
class CwSignal {
 public:
  CwSignal(std::mt19937_64& rng) : rng_(rng) {
    frequency_ = std::uniform_real_distribution<double>(400.0, 2800.0)(rng);
    amplitude_ = static_cast<float>(std::uniform_real_distribution<double>(0.3, 1.0)(rng));
    const double wpm = std::uniform_real_distribution<double>(15.0, 30.0)(rng);
    dot_ = static_cast<long>(1.2 / wpm * kSampleRate);
  }
  float next() {
    if (--remaining_ <= 0) element();
    envelope_ += 0.03f * ((on_ ? 1.0f : 0.0f) - envelope_);
    phase_ = std::remainder(phase_ + kTwoPiOverRate * frequency_, 2.0 * std::numbers::pi);
    return amplitude_ * envelope_ * static_cast<float>(std::sin(phase_));
  }

 private:
  void element() {
    if (on_) {  // after a mark: a gap of one dot, or between letters three, between words seven
      on_ = false;
      const unsigned r = rng_() % 10;
      remaining_ = dot_ * (r < 6 ? 1 : r < 9 ? 3 : 7);
    } else {
      on_ = true;
      remaining_ = dot_ * (rng_() % 2 ? 1 : 3);
    }
  }

  std::mt19937_64& rng_;
  double frequency_, phase_ = 0.0;
  float amplitude_, envelope_ = 0.0f;
  long dot_, remaining_ = 0;
  bool on_ = false;
};

// RTTY: 45.45 baud, 170 Hz shift, random bits, continuous phase.
class RttySignal {
 public:
  RttySignal(std::mt19937_64& rng) : rng_(rng) {
    centre_ = std::uniform_real_distribution<double>(500.0, 2700.0)(rng);
    amplitude_ = static_cast<float>(std::uniform_real_distribution<double>(0.3, 1.0)(rng));
  }
  float next() {
    if (--remaining_ <= 0) {
      mark_ = rng_() % 2;
      remaining_ = kSampleRate * 22 / 1000;  // 22 ms a bit
    }
    phase_ = std::remainder(phase_ + kTwoPiOverRate * (centre_ + (mark_ ? 85.0 : -85.0)), 2.0 * std::numbers::pi);
    return amplitude_ * static_cast<float>(std::sin(phase_));
  }

 private:
  std::mt19937_64& rng_;
  double centre_, phase_ = 0.0;
  float amplitude_;
  long remaining_ = 0;
  bool mark_ = true;
};

// Two or three CW signals and one or two RTTY signals over white noise 10 dB below them; a new
// set every 20 to 90 seconds.
class TonesSource : public NoiseSource {
 public:
  explicit TonesSource(uint64_t seed) : rng_(seed), hiss_(seed ^ 0x2545F4914F6CDD1Dull) {}
  void fill(float* out, int count) override {
    hiss_.fill(out, count);
    for (int i = 0; i < count; ++i) {
      if (--remaining_ <= 0) newSet();
      float s = 0.0f;
      for (CwSignal& c : cw_) s += c.next();
      for (RttySignal& r : rtty_) s += r.next();
      out[i] = 0.3f * out[i] + s;
    }
  }

 private:
  void newSet() {
    cw_.clear();
    rtty_.clear();
    const int cw = 2 + static_cast<int>(rng_() % 2), rtty = 1 + static_cast<int>(rng_() % 2);
    for (int k = 0; k < cw; ++k) cw_.emplace_back(rng_);
    for (int k = 0; k < rtty; ++k) rtty_.emplace_back(rng_);
    remaining_ = static_cast<long>(std::uniform_real_distribution<double>(20.0, 90.0)(rng_) * kSampleRate);
  }

  std::mt19937_64 rng_;
  WhiteSource hiss_;
  std::vector<CwSignal> cw_;
  std::vector<RttySignal> rtty_;
  long remaining_ = 0;
};

std::string format(const char* fmt, double v) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, v);
  return text;
}

}  // namespace

bool isNoiseKind(const std::string& kind) {
  return kind == "white" || kind == "pink" || kind == "speech" || kind == "tones";
}

std::unique_ptr<NoiseSource> makeNoiseSource(const std::string& kind, uint64_t seed, std::string& error) {
  if (kind == "white") return std::make_unique<WhiteSource>(seed);
  if (kind == "pink") return std::make_unique<PinkSource>(seed);
  if (kind == "tones") return std::make_unique<TonesSource>(seed);
  if (kind == "speech") {
    const auto* utterances = speechUtterances(error);
    if (!utterances) return nullptr;
    return std::make_unique<SpeechSource>(*utterances, seed);
  }
  error = "unknown kind " + kind;
  return nullptr;
}

void FalseAlarmResult::add(const FalseAlarmResult& r) {
  hours += r.hours;
  syncs += r.syncs;
  dataStates += r.dataStates;
  bytes += r.bytes;
  busySeconds += r.busySeconds;
  longestBusySeconds = std::max(longestBusySeconds, r.longestBusySeconds);
}

FalseAlarmResult runFalseAlarmStretch(NoiseSource& source, double seconds) {
  FalseAlarmResult result;
  auto rx = std::make_unique<ModemCore>();
  bool entryPending = false;
  rx->setEventSink([&](unsigned code, const float* payload) {
    if (code == EV_RX_SYNC) ++result.syncs;
    if (code != EV_TEXT || !payload || isEventSentinel(payload)) return;
    const char* line = eventText(payload);
    if (std::strstr(line, ": Receiving Data\r\n")) entryPending = true;
    if (std::strstr(line, ": Preamble Fail: Modem Reset\r\n")) entryPending = false;
    if (entryPending && std::strstr(line, ": PREAM STATE COUNT = ")) {
      ++result.dataStates;
      entryPending = false;
    }
  });
  rx->setByteSink([&](int) { ++result.bytes; });
  rx->setRxEnable(true);
  const double gain = kFullScaleSineRms * std::pow(10.0, kLevelDbfs / 20.0);
  const long blocks = static_cast<long>(seconds * kSampleRate / kSamplesPerStep);
  std::vector<float> audio(kSamplesPerStep);
  std::vector<int16_t> pcm(kSamplesPerStep);
  double busy = 0.0;
  for (long b = 0; b < blocks; ++b) {
    source.fill(audio.data(), kSamplesPerStep);
    for (int i = 0; i < kSamplesPerStep; ++i)
      pcm[i] = static_cast<int16_t>(std::lrint(std::clamp(audio[i] * gain, -32768.0, 32767.0)));
    rx->receiveSamples(pcm.data(), kSamplesPerStep);
    if (rx->isReceiving()) {
      busy += static_cast<double>(kSamplesPerStep) / kSampleRate;
      result.busySeconds += static_cast<double>(kSamplesPerStep) / kSampleRate;
      result.longestBusySeconds = std::max(result.longestBusySeconds, busy);
    } else {
      busy = 0.0;
    }
  }
  result.hours = static_cast<double>(blocks) * kSamplesPerStep / kSampleRate / 3600.0;
  return result;
}

int runFalseAlarms(const std::vector<std::string>& kinds, double hours, unsigned threads, uint64_t seed,
                   const std::string& outDir) {
  struct Job {
    size_t kind;
    double seconds;
    uint64_t seed;
  };
  std::vector<Job> jobs;
  for (size_t k = 0; k < kinds.size(); ++k)
    for (double left = hours, part = 0; left > 1e-9; left -= 1.0, ++part)
      jobs.push_back({k, std::min(left, 1.0) * 3600.0, seed * 1000003ull + k * 100003ull + static_cast<uint64_t>(part)});
  std::vector<FalseAlarmResult> results(kinds.size());
  std::mutex mutex;
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto worker = [&] {
    for (size_t j; (j = next++) < jobs.size() && !failed;) {
      std::string error;
      auto source = makeNoiseSource(kinds[jobs[j].kind], jobs[j].seed, error);
      if (!source) {
        std::fprintf(stderr, "rqvel-ber: %s\n", error.c_str());
        failed = true;
        return;
      }
      const FalseAlarmResult r = runFalseAlarmStretch(*source, jobs[j].seconds);
      std::lock_guard<std::mutex> lock(mutex);
      results[jobs[j].kind].add(r);
      std::fprintf(stderr, "%s: %.1f h, %d syncs, %d data states, %ld bytes\n", kinds[jobs[j].kind].c_str(),
                   results[jobs[j].kind].hours, results[jobs[j].kind].syncs, results[jobs[j].kind].dataStates,
                   results[jobs[j].kind].bytes);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::max(1u, threads); ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  if (failed) return 2;

  std::ostringstream out;
  out << "## False alarms\n\nReceiver defaults (AGC mode 2, squelch as started), input at " << kLevelDbfs
      << " dBFS rms, 9600 samples/s, one-hour stretches each on a fresh receiver; seed " << seed << ".\n\n"
      << "| Input | Hours | Syncs | Syncs per 24 h | Data states | Bytes handed out | Busy per false sync, mean s | "
         "Longest busy s |\n|---|---|---|---|---|---|---|---|\n";
  for (size_t k = 0; k < kinds.size(); ++k) {
    const FalseAlarmResult& r = results[k];
    out << "| " << kinds[k] << " | " << format("%.1f", r.hours) << " | " << r.syncs << " | "
        << format("%.2f", r.hours > 0 ? 24.0 * r.syncs / r.hours : 0.0) << " | " << r.dataStates << " | " << r.bytes
        << " | " << format("%.1f", r.syncs ? r.busySeconds / r.syncs : 0.0) << " | "
        << format("%.1f", r.longestBusySeconds) << " |\n";
  }
  std::filesystem::create_directories(outDir);
  std::ofstream(outDir + "/false-alarms.md") << out.str();
  std::fputs(out.str().c_str(), stdout);
  return 0;
}

}  // namespace rqvel::ber

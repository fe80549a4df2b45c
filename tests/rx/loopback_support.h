// Shared pieces of the receiver's loopback tests: make a transmission with a second ModemCore,
// add impairments, feed it to a receiving ModemCore and record what comes out.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/sample_convert.h"
#include "message_collector.h"
#include "modem/modem_core.h"

namespace rqvel::testing {

// The transmission of bytes in a mode, at 9600 samples/s, amplitude about 0.5.
inline std::vector<float> transmitAudio(DataRateMode mode, TxVariant variant, const std::vector<uint8_t>& bytes,
                                        int carrierHz = 1800) {
  auto tx = std::make_unique<ModemCore>();
  tx->setTxEnable(true);
  tx->setOutputBlockSize(kSamplesPerStep);
  tx->setCarrierFrequency(carrierHz);
  tx->setTxMode(mode);
  tx->beginTransmit(variant, bytes.data(), static_cast<int>(bytes.size()));
  std::vector<float> audio;
  while (tx->txState() != 0 || audio.empty()) {
    tx->transmitStep();
    while (float* b = tx->takeTxBlock()) {
      audio.insert(audio.end(), b, b + kSamplesPerStep);
      tx->releaseTxBlock(b);
    }
  }
  return audio;
}

inline std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng() & 0xFF);
  return v;
}

// Hilbert transform of the signal by a windowed FIR (129 taps): the quadrature part of its
// analytic signal, so that a copy can be turned in phase or shifted in frequency.
inline std::vector<double> quadrature(const std::vector<float>& in) {
  constexpr int kHalf = 64;
  std::vector<double> h(2 * kHalf + 1, 0.0);
  for (int k = -kHalf; k <= kHalf; ++k) {
    if (k % 2 == 0) continue;
    const double w = 0.54 + 0.46 * std::cos(M_PI * k / (kHalf + 1));
    h[k + kHalf] = 2.0 / (M_PI * k) * w;
  }
  std::vector<double> q(in.size(), 0.0);
  for (size_t n = 0; n < in.size(); ++n)
    for (int k = -kHalf; k <= kHalf; ++k) {
      const long idx = static_cast<long>(n) - k;
      if (idx >= 0 && idx < static_cast<long>(in.size()) && h[k + kHalf] != 0.0) q[n] += h[k + kHalf] * in[idx];
    }
  return q;
}

// Shifts the signal in frequency by hzAt(n) Hz at sample n, through its analytic signal: the
// phase of the shift accumulates, so a changing offset is a carrier that drifts.
inline std::vector<float> shiftFrequencyBy(const std::vector<float>& in, const std::function<double(size_t)>& hzAt) {
  const std::vector<double> q = quadrature(in);
  std::vector<float> out(in.size());
  double phase = 0.0;
  for (size_t n = 0; n < in.size(); ++n) {
    out[n] = static_cast<float>(in[n] * std::cos(phase) - q[n] * std::sin(phase));
    phase = std::remainder(phase + 2.0 * M_PI * hzAt(n) / kSampleRate, 2.0 * M_PI);
  }
  return out;
}

inline std::vector<float> shiftFrequency(const std::vector<float>& in, double hz) {
  return shiftFrequencyBy(in, [hz](size_t) { return hz; });
}

// The same audio as a receiver whose sample clock differs by ppm from the sender's hears it
// (positive: the sender's clock is fast, everything arrives early). Windowed-sinc
// interpolation; the first 16 input samples are dropped.
inline std::vector<float> resampleClock(const std::vector<float>& in, double ppm) {
  constexpr int kHalf = 16;
  const double step = 1.0 + ppm * 1e-6;
  std::vector<float> out;
  out.reserve(static_cast<size_t>(in.size() / step) + 1);
  for (double t = kHalf; t < static_cast<double>(in.size()) - kHalf - 1; t += step) {
    const long i0 = static_cast<long>(t);
    const double frac = t - static_cast<double>(i0);
    double acc = 0.0;
    for (int k = -kHalf + 1; k <= kHalf; ++k) {
      const double x = k - frac;
      const double sinc = x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
      acc += in[i0 + k] * sinc * (0.5 + 0.5 * std::cos(M_PI * x / kHalf));
    }
    out.push_back(static_cast<float>(acc));
  }
  return out;
}

// White Gaussian noise for an SNR in a 3 kHz bandwidth, measured against the signal's power
// over the samples where the signal is on.
inline void addNoise(std::vector<float>& audio, double snrDb, unsigned seed, double signalPower) {
  const double noisePower3k = signalPower / std::pow(10.0, snrDb / 10.0);
  const double sigma = std::sqrt(noisePower3k * (kSampleRate / 2.0) / 3000.0);
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0.0, sigma);
  for (auto& x : audio) x = static_cast<float>(x + g(rng));
}

inline double meanPower(const std::vector<float>& audio) {
  double p = 0.0;
  for (float x : audio) p += static_cast<double>(x) * x;
  return audio.empty() ? 0.0 : p / audio.size();
}

inline std::vector<int16_t> toInt16(const std::vector<float>& audio, double gain = 32767.0 * 0.75) {
  std::vector<int16_t> out(audio.size());
  for (size_t i = 0; i < audio.size(); ++i) {
    const double v = std::clamp(audio[i] * gain, -32768.0, 32767.0);
    out[i] = static_cast<int16_t>(std::lrint(v));
  }
  return out;
}

// 9600/s audio through the sound card path: interpolated to 48000/s, 16-bit, and decimated back.
inline std::vector<int16_t> throughSoundCard(const std::vector<float>& audio, double gain = 0.75) {
  Interpolator up;
  std::vector<float> fast(audio.size() * kRateFactor);
  up.process(audio.data(), static_cast<int>(audio.size()), fast.data());
  std::vector<int16_t> pcm(fast.size());
  for (size_t i = 0; i < fast.size(); ++i) pcm[i] = toPcm16(static_cast<float>(fast[i] * gain));
  Decimator down;
  std::vector<int16_t> out(pcm.size() / kRateFactor);
  down.process(pcm.data(), static_cast<int>(pcm.size() / kRateFactor * kRateFactor), out.data());
  return out;
}

// A receiving modem that records events, log lines and bytes. EOM recognition is the
// caller's business (pass an onByte hook that calls eomReset).
struct RecordingReceiver {
  std::unique_ptr<ModemCore> modem = std::make_unique<ModemCore>();
  std::vector<uint8_t> bytes;
  std::vector<std::string> lines;
  std::vector<unsigned> events;
  int resetMarkers = 0;
  int dataMarkers = 0;
  std::function<void(int)> onByte;

  RecordingReceiver() {
    modem->setRxEnable(true);
    modem->setEventSink([this](unsigned code, const float* payload) {
      events.push_back(code);
      if (code != EV_TEXT) return;
      const float v = eventSentinel(payload);
      if (v == kSentinelReset) ++resetMarkers;
      else if (v == kSentinelDataState) ++dataMarkers;
      else lines.emplace_back(eventText(payload));
    });
    modem->setByteSink([this](int b) {
      bytes.push_back(static_cast<uint8_t>(b));
      if (onByte) onByte(b);
    });
  }

  void feed(const std::vector<int16_t>& samples, int block = kSamplesPerStep) {
    for (size_t i = 0; i < samples.size(); i += block) {
      const int n = static_cast<int>(std::min<size_t>(block, samples.size() - i));
      modem->receiveSamples(samples.data() + i, n);
    }
  }
  void feedSilence(int samples) { feed(std::vector<int16_t>(samples, 0)); }
  // Silence until the receiver is idle (at most maxBlocks blocks): what it still holds in its
  // history and its de-interleaver comes out.
  void drain(int maxBlocks = 40) {
    for (int b = 0; b < maxBlocks && (b < 3 || modem->isReceiving()); ++b) feedSilence(kSamplesPerStep);
  }

  bool logged(const std::string& text) const {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  int countEvents(unsigned code) const {
    int n = 0;
    for (unsigned e : events) n += e == code;
    return n;
  }
};

// Assembles the user's messages from a RecordingReceiver's decoded bytes with the offline
// tool's collector, which delivers them the way the station does: each end of message resets
// the receiver. Messages cut short by the receiver going idle land in `cutShort`.
struct MessageAssembler {
  explicit MessageAssembler(RecordingReceiver& rx, FramingMode framing)
      : rx_(rx), collector_(*rx.modem, framing, [this](std::string_view bytes, MessageEnd how) {
          (how == MessageEnd::SignalLost ? cutShort : messages).emplace_back(bytes);
          return true;
        }) {
    rx.onByte = [this](int b) { collector_.onDecodedByte(b); };
    rx.modem->setEventSink([this](unsigned code, const float* payload) {
      rx_.events.push_back(code);
      if (code == EV_RX_IDLE) collector_.onReceiverIdle();
      if (code != EV_TEXT) return;
      const float v = eventSentinel(payload);
      if (v == kSentinelReset) ++rx_.resetMarkers;
      else if (v == kSentinelDataState) {
        ++rx_.dataMarkers;
        collector_.onDataStateMarker();
      } else rx_.lines.emplace_back(eventText(payload));
    });
  }

  std::vector<std::string> messages;
  std::vector<std::string> cutShort;

 private:
  RecordingReceiver& rx_;
  MessageCollector collector_;
};

inline std::string asText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The carrier offset in Hz of the receiver's "Data state freq. error" line (one decimal), or
// 1e9 when there is none.
// The figure of the first line that holds `label` followed by "(", or 1e9 without one.
inline float loggedFigure(const std::vector<std::string>& lines, const std::string& label) {
  for (const auto& l : lines) {
    const auto pos = l.find(label + "(");
    if (pos != std::string::npos) return std::stof(l.substr(pos + label.size() + 1));
  }
  return 1e9f;
}

inline float loggedDataStateHz(const std::vector<std::string>& lines) {
  return loggedFigure(lines, "Data state freq. error: ");
}

}  // namespace rqvel::testing

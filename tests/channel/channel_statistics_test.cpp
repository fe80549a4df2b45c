// The simulator's statistics against the Watterson model: SNR, Rayleigh envelope, Doppler spread,
// echo delay, frequency and clock offsets. Every run has a fixed seed; tolerances come from the
// number of independent fades a run holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "channel/hf_channel.h"
#include "channel_signals.h"

namespace rqvel::channel {
namespace {

using namespace testing;

// envelopeBlock depends on this value: another tone must also fit a whole number of periods of
// twice its frequency into 5 ms, or the mirror leaks into the envelope.
constexpr double kToneHz = 1800.0;

// Envelope samples of 1800 Hz every 5 ms: 48 (9600/s) or 240 (48000/s) samples hold 18 periods
// of 3600 Hz.
int envelopeBlock(int sampleRate) { return sampleRate / 200; }

// ---- SNR ----

struct SnrCase {
  int sampleRate;
  double snrDb;
  bool statedPower;  // false: the channel measures the input power itself
};

class SnrTest : public ::testing::TestWithParam<SnrCase> {};

// The noise is what remains after subtracting the input, delayed by the channel's latency, from
// the output. This works because `awgn` without offsets leaves the signal itself unchanged.
TEST_P(SnrTest, NoiseIn3kHzMatchesTheSetting) {
  const SnrCase c = GetParam();
  const double amplitude = 0.4;
  // Mean power of a cosine, A^2 / 2: 0.08 here.
  const double power = amplitude * amplitude / 2.0;
  HfChannelConfig config = *presetConfig("awgn", c.sampleRate);
  config.snrDb = c.snrDb;
  // Zero tells the channel to measure the input power itself.
  config.signalPower = c.statedPower ? power : 0.0;
  config.seed = 11;
  HfChannel channel(config);

  // One second of silence, then the tone.
  std::vector<float> in(c.sampleRate, 0.0f);
  const std::vector<float> t = tone(kToneHz, amplitude, c.sampleRate, 10.0);
  in.insert(in.end(), t.begin(), t.end());
  const std::vector<float> out = passThrough(channel, in);
  ASSERT_EQ(out.size(), in.size());

  const int latency = channel.latencySamples();
  double noise = 0.0, silenceNoise = 0.0;
  size_t count = 0;
  // Starts one second into the tone, so that a channel which measures the power has settled on it.
  // It also keeps n - latency from going below zero.
  for (size_t n = 2 * static_cast<size_t>(c.sampleRate); n < out.size(); ++n) {
    const double e = out[n] - in[n - latency];
    noise += e * e;
    ++count;
  }
  // Output up to the end of the first second still stems from silent input, as the tone appears
  // one latency later.
  for (size_t n = latency; n < static_cast<size_t>(c.sampleRate); ++n) silenceNoise += out[n] * out[n];
  // White noise spreads up to half the sample rate, so 3 kHz holds 0.625 of it at 9600/s and 0.125
  // at 48000/s.
  const double noiseIn3k = noise / count * 3000.0 / (c.sampleRate / 2.0);
  EXPECT_NEAR(10.0 * std::log10(power / noiseIn3k), c.snrDb, 0.2);
  if (c.statedPower) {
    EXPECT_GT(silenceNoise, 0.0) << "a stated power gives noise before the signal starts";
  } else {
    EXPECT_EQ(silenceNoise, 0.0) << "nothing to measure the power from yet";
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, SnrTest,
                         ::testing::Values(SnrCase{9600, 10.0, true}, SnrCase{9600, 0.0, false},
                                           SnrCase{48000, 18.0, true}, SnrCase{48000, 3.0, false},
                                           SnrCase{9600, 30.0, true}));

// ---- Rayleigh fading through `poor` ----

// One long run of a steady tone through `poor` without noise, shared by the fading tests.
class PoorChannelTone : public ::testing::Test {
 protected:
  static constexpr int kRate = 9600;
  // At the 1 Hz spread of `poor` this holds about 2100 independent fades, which sets the
  // tolerances below: a shorter run needs wider ones.
  static constexpr double kSeconds = 1200.0;
  static constexpr double kAmplitude = 0.5;

  // Runs once for the whole suite, since it filters 11.5 million samples.
  static void SetUpTestSuite() {
    HfChannelConfig config = *presetConfig("poor", kRate);
    config.seed = 2024;
    HfChannel channel(config);
    const std::vector<float> out = passThrough(channel, tone(kToneHz, kAmplitude, kRate, kSeconds));
    // Owned by the suite and freed in TearDownTestSuite. The first second is skipped, and the rest
    // gives 200 values a second.
    envelope_ = new std::vector<std::complex<double>>(
        envelope(out, kToneHz, kRate, envelopeBlock(kRate), static_cast<size_t>(kRate)));
  }
  static void TearDownTestSuite() { delete envelope_; }

  // The tests only read it, so their order does not matter.
  static std::vector<std::complex<double>>* envelope_;
};
std::vector<std::complex<double>>* PoorChannelTone::envelope_ = nullptr;

TEST_F(PoorChannelTone, AveragePowerOverTheFadingIsTheInputPower) {
  const double fades = independentFades(kSeconds, 1.0);
  const double tolerance = 3.0 / std::sqrt(fades);  // the power of a Rayleigh fade varies by its mean
  // The envelope of a tone of amplitude A has power A^2, not A^2 / 2, because envelope() doubles
  // the mixed signal. The tolerance is about 6.5 %.
  EXPECT_NEAR(meanPower(*envelope_) / (kAmplitude * kAmplitude), 1.0, tolerance);
}

TEST_F(PoorChannelTone, EnvelopeIsRayleigh) {
  // For a Rayleigh envelope the power is exponential: P(power < mean * q) = 1 - exp(-q).
  const double mean = meanPower(*envelope_);
  const double fades = independentFades(kSeconds, 1.0);
  for (const double levelDb : {-20.0, -10.0, -3.0, 0.0, 3.0}) {
    const double q = std::pow(10.0, levelDb / 10.0);
    const double expected = 1.0 - std::exp(-q);
    // Levels are relative to the mean measured in this run, so an error in overall gain does not
    // show here.
    const double below = static_cast<double>(std::count_if(envelope_->begin(), envelope_->end(),
                                                           [&](const auto& z) { return std::norm(z) <= mean * q; })) /
                         envelope_->size();
    // Three standard deviations of a counted share, with the fades as the number of trials:
    // neighbouring samples 5 ms apart are far from independent. At -10 dB this is about 0.019.
    const double tolerance = 3.0 * std::sqrt(expected * (1.0 - expected) / fades);
    EXPECT_NEAR(below, expected, tolerance) << levelDb << " dB";
    if (levelDb == -10.0) {
      EXPECT_NEAR(expected, 0.095, 0.001);
    }
  }
}

TEST_F(PoorChannelTone, DopplerSpreadIsTheSetting) {
  const double lag = halfCorrelationLag(1.0);
  // The lag of 0.375 s is 75 envelope values. The spread below is computed from the rounded lag,
  // so rounding adds no error.
  const size_t lagBlocks = static_cast<size_t>(std::lround(lag * 200.0));
  const double spread = gaussianSpread(correlation(*envelope_, lagBlocks), lagBlocks / 200.0);
  EXPECT_NEAR(spread, 1.0, 0.15);
}

// ---- echo delay ----

struct EchoCase {
  int sampleRate;
  double delayMs;
};

class EchoTest : public ::testing::TestWithParam<EchoCase> {};

// Short bursts through a two-path channel; the burst's matched filter gives the power delay
// profile, whose two peaks must lie the set delay apart and hold equal power.
TEST_P(EchoTest, TwoEchoesTheSetDelayApart) {
  const EchoCase c = GetParam();
  const double fs = c.sampleRate;
  // Fast fading gives about 350 independent fades in only 40 s.
  const double spread = 5.0;
  const double seconds = 40.0;
  HfChannelConfig config = *presetConfig("awgn", c.sampleRate);
  config.paths = 2;
  config.delayMs = c.delayMs;
  config.spreadHz = spread;
  config.seed = 7;
  HfChannel channel(config);

  // The burst must be short against the delay, yet long enough to be sampled: 0.1 ms would be less
  // than one sample at 9600/s, where 0.25 ms is 2.4 samples.
  const double sigma = c.sampleRate == 48000 ? 0.1e-3 : 0.25e-3;  // burst envelope, seconds
  const int half = static_cast<int>(std::ceil(4.0 * sigma * fs));
  std::vector<std::complex<double>> burst(2 * half + 1);
  for (int n = -half; n <= half; ++n)
    burst[n + half] = std::exp(-0.5 * std::pow(n / fs / sigma, 2)) * std::polar(1.0, 2.0 * std::numbers::pi * kToneHz * n / fs);

  // Wide enough for the longest echo, 5 ms, to end before the window of the next burst begins.
  const int spacing = c.sampleRate / 50;  // 20 ms
  const int bursts = static_cast<int>(seconds * 50);
  std::vector<float> in(static_cast<size_t>(spacing) * bursts, 0.0f);
  for (int b = 0; b < bursts; ++b)
    for (int n = 0; n <= 2 * half; ++n) in[static_cast<size_t>(b) * spacing + n] = static_cast<float>(burst[n].real());
  const std::vector<float> out = passThrough(channel, in);

  const int delay = static_cast<int>(std::ceil(c.delayMs * 1e-3 * fs));
  const int margin = 2 * half;
  // Index `margin` stands for no delay beyond the latency; the margins leave room to see both
  // peaks whole.
  std::vector<double> profile(delay + 2 * margin + 1, 0.0);
  // The first and last bursts are left out, as their windows could reach outside the output.
  for (int b = 1; b + 1 < bursts; ++b) {
    const size_t start = static_cast<size_t>(b) * spacing + channel.latencySamples();
    for (int k = -margin; k <= delay + margin; ++k) {
      std::complex<double> sum;
      for (int n = 0; n <= 2 * half; ++n) sum += static_cast<double>(out[start + k + n]) * std::conj(burst[n]);
      // Powers are summed, not amplitudes: the phase of each path wanders with the fading and
      // would cancel the sum.
      profile[k + margin] += std::norm(sum);
    }
  }
  // The largest peak, then the largest one at least a burst width away from it.
  auto refined = [&](int i) {
    // Vertex of the parabola through a peak and its neighbours: powers 1, 4, 3 put it 0.25 of a
    // sample to the right. Needed because 0.02 ms is only a fifth of a sample at 9600/s.
    const double a = profile[i - 1], b = profile[i], d = profile[i + 1];
    return i + 0.5 * (a - d) / (a - 2.0 * b + d);
  };
  auto isPeak = [&](int i) { return profile[i] >= profile[i - 1] && profile[i] >= profile[i + 1]; };
  int first = 1;
  for (int i = 1; i + 1 < static_cast<int>(profile.size()); ++i)
    if (isPeak(i) && profile[i] > profile[first]) first = i;
  int second = -1;
  for (int i = 1; i + 1 < static_cast<int>(profile.size()); ++i)
    if (isPeak(i) && std::abs(i - first) > sigma * fs * 2.0 && (second < 0 || profile[i] > profile[second])) second = i;
  // Without a second peak the index is -1 and must not reach the profile.
  ASSERT_GE(second, 0);
  const double apartMs = std::abs(refined(second) - refined(first)) / fs * 1e3;
  EXPECT_NEAR(apartMs, c.delayMs, 0.02);
  // `first` is the stronger peak, not the earlier one, so the smaller index marks the direct path.
  EXPECT_NEAR(std::min(first, second), margin, 1) << "the first path arrives after the stated latency";

  const double ratio = profile[second] / profile[first];
  const double perPath = 1.0 / std::sqrt(independentFades(seconds, spread));
  // The ratio cannot exceed 1, since `first` is the largest peak, so only a lower limit is needed,
  // here about 0.77. The sqrt(2) is there because both powers vary.
  EXPECT_GT(ratio, 1.0 - 3.0 * std::sqrt(2.0) * perPath) << "the paths carry equal power";
}

INSTANTIATE_TEST_SUITE_P(Delays, EchoTest,
                         ::testing::Values(EchoCase{48000, 0.5}, EchoCase{48000, 1.0}, EchoCase{48000, 2.0},
                                           EchoCase{48000, 5.0}, EchoCase{9600, 1.0}, EchoCase{9600, 2.0},
                                           EchoCase{9600, 5.0}));

// ---- frequency and clock offsets ----

struct OffsetCase {
  int sampleRate;
  double offsetHz;
  double ppm;
};

class OffsetTest : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(OffsetTest, ToneMovesExactlyAndLeavesNoMirror) {
  const OffsetCase c = GetParam();
  const double f0 = 1000.0;
  const double seconds = 20.0;
  HfChannelConfig config = *presetConfig("awgn", c.sampleRate);
  config.carrierOffsetHz = c.offsetHz;
  config.clockOffsetPpm = c.ppm;
  HfChannel channel(config);
  const std::vector<float> in = tone(f0, 0.5, c.sampleRate, seconds);
  const std::vector<float> out = passThrough(channel, in);

  // A positive offset raises the tone and shortens the output: at 1000 ppm, 1000 Hz becomes 1001
  // Hz.
  const double ratio = 1.0 + c.ppm * 1e-6;
  const double expected = f0 * ratio + c.offsetHz;
  EXPECT_NEAR(measuredFrequency(out, expected, c.sampleRate, envelopeBlock(c.sampleRate)), expected, 1e-4);
  EXPECT_NEAR(amplitudeAt(out, expected, c.sampleRate, c.sampleRate), 0.5, 0.5 * 0.006);  // 0.05 dB
  // Without a carrier offset the mirror frequency is that of the tone itself.
  if (c.offsetHz != 0.0) {
    const double mirror = f0 * ratio - c.offsetHz;
    EXPECT_LT(amplitudeAt(out, mirror, c.sampleRate, c.sampleRate), 0.5 * 0.01) << "mirror 40 dB down";
  }
  // The 48000/s case at 1000 ppm turns 960000 samples into about 959041. The tolerance allows for
  // samples the resampler still holds at the end.
  EXPECT_NEAR(static_cast<double>(out.size()), in.size() / ratio, ClockResampler::delay() + 1.0);
}

INSTANTIATE_TEST_SUITE_P(Offsets, OffsetTest,
                         ::testing::Values(OffsetCase{9600, 7.5, 0.0}, OffsetCase{9600, -23.25, 0.0},
                                           OffsetCase{48000, 75.0, 0.0}, OffsetCase{9600, 0.0, 100.0},
                                           OffsetCase{9600, 0.0, -250.0}, OffsetCase{48000, 0.0, 1000.0},
                                           OffsetCase{9600, 12.0, -50.0}));

// A drifting offset: the tone's frequency over a second is the offset reached in its middle.
TEST(HfChannelDrift, OffsetMovesAtTheDriftRate) {
  struct Case {
    int sampleRate;
    double offsetHz, driftHzPerS;
  } cases[] = {{9600, 200.0, 1.0}, {48000, -250.0, -1.5}, {9600, 0.0, 20.0}};
  for (const Case& c : cases) {
    HfChannelConfig config = *presetConfig("awgn", c.sampleRate);
    config.carrierOffsetHz = c.offsetHz;
    config.carrierDriftHzPerS = c.driftHzPerS;
    HfChannel channel(config);
    const std::vector<float> out = passThrough(channel, tone(1000.0, 0.5, c.sampleRate, 12.0));
    for (const int second : {0, 5, 10}) {
      const auto from = out.begin() + static_cast<std::ptrdiff_t>(second) * c.sampleRate;
      const std::vector<float> slice(from, from + c.sampleRate);
      // The phase's slope is measured from four envelope blocks into the slice on.
      const double middle = second + 0.5 * (1.0 + 4.0 * envelopeBlock(c.sampleRate) / c.sampleRate);
      const double expected = 1000.0 + c.offsetHz + c.driftHzPerS * middle;
      EXPECT_NEAR(measuredFrequency(slice, expected, c.sampleRate, envelopeBlock(c.sampleRate)), expected, 0.02)
          << c.sampleRate << "/s, " << c.driftHzPerS << " Hz/s, second " << second;
    }
  }
}

}  // namespace
}  // namespace rqvel::channel

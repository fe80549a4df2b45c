// The pure sample pieces between the modem and the sound card.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "audio/sample_convert.h"

namespace rqvel {
namespace {

// Checks the sample arithmetic on both sides of the modem with computed signals and no devices or
// threads: the Interpolator from 9600/s up to 48000/s, the conversion to 16 bits, and the
// Decimator back down to 9600/s. Filters are judged by their impulse or frequency response and by
// tones and noise sent through them. Both filters keep a delay line between calls, so a test
// either uses a fresh object or skips the first outputs, where the line is still filling.
constexpr double kPi = 3.14159265358979323846;

TEST(AudioInterpolatorTest, LimiterFoldsOnlyPositiveOverload) {
  struct Case {
    float in, out;
  } cases[] = {{1.2f, 0.12f}, {12.0f, 0.2f}, {-1.5f, -1.5f}, {0.5f, 0.5f}, {0.999999f, 0.999999f}, {-12.0f, -12.0f}};
  // The expected values above 1 are a tenth of the input without its whole part: 1.2 / 10 = 0.12,
  // and 12 / 10 = 1.2 leaves 0.2. Negative overload passes through unchanged and is left for
  // toPcm16 to saturate.
  for (const Case& c : cases) EXPECT_NEAR(Interpolator::limit(c.in), c.out, 1e-5f) << c.in;
}

TEST(AudioInterpolatorTest, ImpulseResponseIsFiveTimesTheTaps) {
  Interpolator interp;
  std::vector<float> in(12, 0.0f);
  in[0] = 1.0f;
  std::vector<float> out(in.size() * 5);
  interp.process(in.data(), static_cast<int>(in.size()), out.data());
  // The factor 5 makes up for the level lost by going to five times as many samples. One input
  // sample reaches 55 outputs, that is, 11 input periods.
  for (int k = 0; k < 55; ++k) EXPECT_NEAR(out[k], 5.0f * Interpolator::kTaps[k], 1e-6f) << k;
  // The 12 inputs give 60 outputs, so the last five lie beyond the response and must be exactly
  // zero.
  for (size_t k = 55; k < out.size(); ++k) EXPECT_EQ(out[k], 0.0f) << k;
}

TEST(AudioInterpolatorTest, DelayLineJoinsCallsSeamlessly) {
  std::vector<float> in(40);
  for (size_t i = 0; i < in.size(); ++i) in[i] = 0.3f * std::sin(0.7f * static_cast<float>(i));
  Interpolator whole, split;
  std::vector<float> a(200), b(200);
  whole.process(in.data(), 40, a.data());
  split.process(in.data(), 13, b.data());
  // 13 inputs have produced 65 outputs, so the second call writes from there: 27 * 5 = 135 more
  // make up the 200.
  split.process(in.data() + 13, 27, b.data() + 65);
  for (size_t i = 0; i < a.size(); ++i) EXPECT_FLOAT_EQ(a[i], b[i]) << i;
}

// Magnitude of one frequency in a 48000 samples/s signal.
double toneMagnitude(const std::vector<float>& y, double hz) {
  std::complex<double> acc = 0.0;
  // Correlates with a complex tone, which gives half the amplitude of a real sine.
  for (size_t n = 0; n < y.size(); ++n) acc += static_cast<double>(y[n]) * std::polar(1.0, -2.0 * kPi * hz * n / 48000.0);
  return std::abs(acc) / static_cast<double>(y.size());
}

TEST(AudioInterpolatorTest, ImagesOfAnInBandToneAreSixtyDbDown) {
  Interpolator interp;
  const int n = 1920;
  std::vector<float> in(n), out(5 * n);
  for (int i = 0; i < n; ++i) in[i] = 0.5f * std::sin(static_cast<float>(2.0 * kPi * 1800.0 * i / 9600.0));
  interp.process(in.data(), n, out.data());
  const std::vector<float> steady(out.begin() + 500, out.end());
  const double tone = toneMagnitude(steady, 1800.0);
  // Half of the 0.5 amplitude, because of how toneMagnitude measures.
  EXPECT_NEAR(tone, 0.25, 0.01);
  // Images lie at multiples of 9600 Hz plus and minus the tone: 9600 - 1800 = 7800, 9600 + 1800 =
  // 11400, and 17400 and 21000 around 19200.
  for (double image : {7800.0, 11400.0, 17400.0, 21000.0})
    EXPECT_LT(20.0 * std::log10(toneMagnitude(steady, image) / tone), -60.0) << image;
}

TEST(AudioInterpolatorTest, SteadyInputKeepsItsLevel) {
  Interpolator interp;
  std::vector<float> in(100, 0.4f), out(500);
  interp.process(in.data(), 100, out.data());
  // Starts at 100, after the 55 taps have filled with the constant.
  for (int i = 100; i < 500; ++i) EXPECT_NEAR(out[i], 0.4f, 0.4f * 0.01f) << i;
}

TEST(AudioPcmTest, ToPcm16Values) {
  struct Case {
    float in;
    // Half scale is not symmetric: 0.5 gives 16383 but -0.5 gives -16384.
    int16_t out;
  } cases[] = {{1.0f, 32767}, {0.0f, 0}, {-1.0f, -32768}, {-0.5f, -16384}, {0.5f, 16383},
               // overload saturates rather than wrapping round to the other sign
               {1.5f, 32767}, {2.0f, 32767}, {-1.35f, -32768}, {-2.0f, -32768}};
  for (const Case& c : cases) EXPECT_EQ(toPcm16(c.in), c.out) << c.in;
}

TEST(AudioPcmTest, TransmitLevelScalesBeforeConversion) {
  const float in[] = {0.5f, -0.5f, 1.0f};
  int16_t out[3];
  toPcm16AtLevel(in, 3, 75.0, out);
  EXPECT_EQ(out[0], 12287);  // 0x2FFF
  EXPECT_EQ(out[1], toPcm16(-0.375f));
  EXPECT_EQ(out[2], toPcm16(0.75f));
}

// |H(f)| of the anti-alias filter at 48000 samples/s, in dB.
double responseDb(const std::vector<float>& taps, double hz) {
  std::complex<double> h = 0.0;
  for (size_t n = 0; n < taps.size(); ++n) h += static_cast<double>(taps[n]) * std::polar(1.0, -2.0 * kPi * hz * n / 48000.0);
  // The tiny addend keeps the logarithm finite where the response is exactly zero.
  return 20.0 * std::log10(std::abs(h) + 1e-30);
}

TEST(AudioDecimatorTest, FlatInModemBandAndSixtyDbDownAboveAliasEdge) {
  Decimator d;
  for (double f = 300.0; f <= 3300.0; f += 50.0) EXPECT_NEAR(responseDb(d.taps(), f), 0.0, 0.1) << f;
  // 4800 Hz is half the output rate. What lies above it folds back when samples are dropped: 7800
  // Hz would turn up at 9600 - 7800 = 1800 Hz, inside the modem band.
  for (double f = 4800.0; f <= 24000.0; f += 25.0) EXPECT_LT(responseDb(d.taps(), f), -60.0) << f;
}

// Root-mean-square of the 9600/s output, leaving out the filter's start-up.
double rmsAfterDecimation(const std::vector<int16_t>& in, bool filtered) {
  std::vector<int16_t> out(in.size() / 5);
  if (filtered) {
    Decimator d;
    // Takes whole blocks of 9600, so the input length must be a multiple of that or the last call
    // reads past the end. One decimator serves all blocks, so the joins add no transient.
    for (size_t off = 0; off < in.size(); off += 9600) d.process(in.data() + off, 9600, out.data() + off / 5);
  } else {
    for (size_t i = 0; i < out.size(); ++i) out[i] = in[5 * i];  // every 5th sample, no filter
  }
  double sum = 0.0;
  for (size_t i = 100; i < out.size(); ++i) sum += static_cast<double>(out[i]) * out[i];
  return std::sqrt(sum / static_cast<double>(out.size() - 100));
}

TEST(AudioDecimatorTest, NoiseAboveFiveKilohertzDoesNotReachTheModemBand) {
  // Noise spread over 5..24 kHz, made of many random-phase tones.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> phase(0.0, 2.0 * kPi);
  const int n = 9600 * 4;
  std::vector<double> acc(n, 0.0);
  for (double f = 5000.0; f < 23990.0; f += 37.0) {
    const double p = phase(rng);
    for (int i = 0; i < n; ++i) acc[i] += std::cos(2.0 * kPi * f * i / 48000.0 + p);
  }
  double power = 0.0;
  for (double v : acc) power += v * v;
  // Scales the sum of tones to an RMS of 8000, the reference for both limits below.
  const double scale = 8000.0 / std::sqrt(power / n);
  std::vector<int16_t> noise(n);
  for (int i = 0; i < n; ++i) noise[i] = static_cast<int16_t>(std::lround(acc[i] * scale));

  const double unfiltered = rmsAfterDecimation(noise, false);
  const double filtered = rmsAfterDecimation(noise, true);
  EXPECT_GT(unfiltered, 4000.0);  // plain sample dropping folds all of it into the band
  // 60 dB below 8000 is 8000 / 1000 = 8, close to the rounding of 16-bit samples.
  EXPECT_LT(filtered, 8000.0 * std::pow(10.0, -60.0 / 20.0));
}

TEST(AudioDecimatorTest, InBandToneKeepsItsAmplitude) {
  Decimator d;
  const int n = 9600 * 2;
  std::vector<int16_t> in(n), out(n / 5);
  for (int i = 0; i < n; ++i) in[i] = static_cast<int16_t>(std::lround(10000.0 * std::sin(2.0 * kPi * 1800.0 * i / 48000.0)));
  d.process(in.data(), 9600, out.data());
  // The second block goes on with the state the first one left, and its output starts at 9600 / 5
  // = 1920.
  d.process(in.data() + 9600, 9600, out.data() + 1920);
  double peak = 0.0;
  // The first 100 outputs are skipped while the filter fills, so its start-up can't set the peak.
  for (int i = 100; i < n / 5; ++i) peak = std::max(peak, std::abs(static_cast<double>(out[i])));
  EXPECT_NEAR(peak, 10000.0, 150.0);
}

}  // namespace
}  // namespace rqvel

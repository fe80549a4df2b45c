// RationalResampler: level and timing through the pass band at any pair of rates, what it keeps
// out of it, and that blocks of any size join seamlessly.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/rational_resampler.h"
#include "support/sound_file_fixture.h"

namespace rqvel {
namespace {

// Amplitude of the hz component of x (rate samples/s) between samples from and to.
double amplitudeAt(const std::vector<float>& x, double hz, int rate, size_t from, size_t to) {
  double re = 0.0, im = 0.0;
  for (size_t n = from; n < to; ++n) {
    const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate;
    re += x[n] * std::cos(phase);
    im += x[n] * std::sin(phase);
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(to - from);
}

std::vector<float> resampleAll(int inRate, int outRate, const std::vector<float>& in) {
  RationalResampler r(inRate, outRate);
  std::vector<float> out;
  r.process(in.data(), in.size(), out);
  r.finish(out);
  return out;
}

struct RatePair {
  int in, out;
};
// The last two have no large common factor: a sound card's clock measured, not nominal.
const RatePair kPairs[] = {{44100, 9600}, {8000, 9600},  {96000, 9600}, {22050, 9600}, {44100, 48000},
                           {8000, 48000}, {96000, 48000}, {9600, 48000}, {44099, 9600}, {191999, 48000}};

TEST(AudioRationalResamplerTest, InBandTonesKeepLevelAndTime) {
  for (const RatePair p : kPairs) {
    for (const double hz : {600.0, 1800.0, 3000.0}) {
      const std::vector<float> in = test::toneSamples(hz, 0.5, p.in, 2.0);
      const std::vector<float> out = resampleAll(p.in, p.out, in);
      // Every input sample is accounted for, none invented.
      EXPECT_EQ(out.size(), (in.size() * p.out + p.in - 1) / p.in) << p.in << " -> " << p.out;
      // Away from the edges the output is the same tone sampled at the new rate, in time with it.
      double worst = 0.0;
      for (size_t n = out.size() / 4; n < out.size() * 3 / 4; ++n) {
        const double ideal = 0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / p.out);
        worst = std::max(worst, std::abs(out[n] - ideal));
      }
      EXPECT_LT(worst, 2e-4) << p.in << " -> " << p.out << " at " << hz << " Hz";
    }
  }
}

TEST(AudioRationalResamplerTest, NothingAboveTheLowerNyquistFoldsBack) {
  // Tones the output rate cannot hold, each of which would alias into the modem band.
  const struct {
    int in, out;
    double hz;
  } cases[] = {{44100, 9600, 6000.0}, {44100, 9600, 8000.0}, {96000, 9600, 12000.0}, {48000, 44100, 23000.0}};
  for (const auto& c : cases) {
    const std::vector<float> in = test::toneSamples(c.hz, 0.5, c.in, 2.0);
    const std::vector<float> out = resampleAll(c.in, c.out, in);
    double peak = 0.0;
    for (size_t n = out.size() / 4; n < out.size() * 3 / 4; ++n) peak = std::max(peak, std::abs(double{out[n]}));
    EXPECT_LT(20.0 * std::log10(peak / 0.5), -75.0) << c.in << " -> " << c.out << " at " << c.hz << " Hz";
  }
  // Going up, the images of the input's spectrum above its Nyquist frequency are removed: a
  // 3500 Hz tone at 8000/s has its first image at 4500 Hz.
  const std::vector<float> out = resampleAll(8000, 48000, test::toneSamples(3500.0, 0.5, 8000, 2.0));
  EXPECT_LT(20.0 * std::log10(amplitudeAt(out, 4500.0, 48000, 24000, 72000) / 0.5), -75.0);
}

TEST(AudioRationalResamplerTest, BlocksOfAnySizeGiveTheSameOutput) {
  const std::vector<float> in = test::toneSamples(1234.0, 0.7, 44100, 1.0);
  const std::vector<float> whole = resampleAll(44100, 9600, in);
  RationalResampler r(44100, 9600);
  std::vector<float> pieces;
  size_t at = 0;
  for (size_t size = 1; at < in.size(); size = size * 3 % 1009 + 1) {
    const size_t n = std::min(size, in.size() - at);
    r.process(in.data() + at, n, pieces);
    at += n;
  }
  r.finish(pieces);
  EXPECT_EQ(pieces, whole);
}


}  // namespace
}  // namespace rqvel

// The fading gain of one path: power, Gaussian Doppler spectrum of the set spread, independence.
#include <gtest/gtest.h>

#include <cmath>

#include "channel/rayleigh_fader.h"
#include "channel_signals.h"

namespace rqvel::channel {
namespace {

using namespace testing;

// The fader runs at a low "audio" rate here so that long runs (thousands of fades) stay fast.
std::vector<std::complex<double>> gains(double sampleRate, double spread, double power, uint64_t seed, double seconds) {
  RayleighFader fader(sampleRate, spread, power, seed);
  std::vector<std::complex<double>> g(static_cast<size_t>(seconds * sampleRate));
  for (auto& v : g) v = fader.next();
  return g;
}

class FaderSpreadTest : public ::testing::TestWithParam<double> {};

TEST_P(FaderSpreadTest, GaussianSpectrumOfTheSetSpreadAndPower) {
  const double spread = GetParam();
  const double rate = 50.0 * spread;
  const double seconds = 3000.0 / spread;
  const double power = 0.5;
  const std::vector<std::complex<double>> g = gains(rate, spread, power, 99, seconds);
  const double fades = independentFades(seconds, spread);

  EXPECT_NEAR(meanPower(g) / power, 1.0, 3.0 / std::sqrt(fades));

  const double lag = halfCorrelationLag(spread);
  const size_t lagSamples = static_cast<size_t>(std::lround(lag * rate));
  const double rho1 = correlation(g, lagSamples);
  const double rho2 = correlation(g, 2 * lagSamples);
  EXPECT_NEAR(gaussianSpread(rho1, lagSamples / rate), spread, 0.15 * spread);
  // A Gaussian spectrum has rho(2 lag) = rho(lag)^4 (a flat or Jakes spectrum does not).
  EXPECT_NEAR(std::log(rho2) / std::log(rho1), 4.0, 0.6);
}

INSTANTIATE_TEST_SUITE_P(Spreads, FaderSpreadTest, ::testing::Values(0.1, 0.5, 1.0, 5.0, 10.0));

TEST(RayleighFader, DifferentSeedsFadeIndependently) {
  const double spread = 1.0, rate = 50.0, seconds = 3000.0;
  const auto a = gains(rate, spread, 1.0, 1, seconds);
  const auto b = gains(rate, spread, 1.0, 2, seconds);
  std::complex<double> cross;
  for (size_t n = 0; n < a.size(); ++n) cross += a[n] * std::conj(b[n]);
  const double rho = std::abs(cross) / a.size() / std::sqrt(meanPower(a) * meanPower(b));
  EXPECT_LT(rho, 3.0 / std::sqrt(independentFades(seconds, spread)));
}

TEST(RayleighFader, SameSeedRepeats) {
  EXPECT_EQ(gains(100.0, 2.0, 1.0, 5, 20.0), gains(100.0, 2.0, 1.0, 5, 20.0));
}

TEST(RayleighFader, ZeroSpreadIsAConstantGain) {
  RayleighFader fader(9600.0, 0.0, 0.5, 3);
  for (int n = 0; n < 1000; ++n) ASSERT_EQ(fader.next(), std::complex<float>(std::sqrt(0.5f), 0.0f));
}

TEST(RayleighFader, StationaryFromTheFirstSample) {
  // The filter history is filled before the first gain: the first second already has full power
  // on average over many seeds.
  double sum = 0.0;
  const int runs = 400;
  for (int s = 0; s < runs; ++s) {
    RayleighFader fader(1000.0, 1.0, 1.0, 1000 + s);
    sum += std::norm(fader.next());
  }
  EXPECT_NEAR(sum / runs, 1.0, 3.0 / std::sqrt(runs));
}

}  // namespace
}  // namespace rqvel::channel

#include "modem/rx/carrier_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace rqvel {
namespace {

// A carrier turning `hzOffset` per second seen through the tracker: windows of a unit phasor,
// the output taken as the window's first sample at the known-symbol amplitude, and the last
// 16 symbols of every 48 used as probes. Returns the output phase error (radians) of the last
// probe group after `groups` groups.
float residualAfter(CarrierTracker& t, double hzOffset, int groups) {
  const double step = 2.0 * M_PI * hzOffset / kSymbolRate;
  std::vector<Complex> window(CarrierTracker::kWindow);
  double theta = 0.3;
  Complex sum;
  for (int g = 0; g < groups; ++g) {
    sum = Complex(0.0f, 0.0f);
    for (int s = 0; s < 48; ++s) {
      for (auto& w : window) w = std::polar(1.0f, static_cast<float>(theta));
      const Complex y = kKnownScale * t.derotate(window.data())[0];
      if (s >= 32) sum += y;
      theta += step;
    }
    t.correct(sum, 16, 48);
  }
  return std::arg(sum);
}

TEST(CarrierTracker, LocksOntoAPhaseAndFrequencyOffset) {
  for (double hz : {0.0, 2.5, -4.0, 8.0}) {
    CarrierTracker t;
    const float residual = residualAfter(t, hz, 200);
    EXPECT_LT(std::abs(residual), 0.02f) << hz << " Hz";
    EXPECT_NEAR(t.frequency(), 2.0 * M_PI * hz / kSymbolRate, 1e-4) << hz << " Hz";
  }
}

TEST(CarrierTracker, IgnoresAGroupLostInAFade) {
  CarrierTracker t;
  residualAfter(t, 2.0, 100);
  const float phase = t.phase(), frequency = t.frequency();
  // A group at a tenth of the probe amplitude, and one that is not a number.
  t.correct(std::polar(0.1f * kKnownScale * 16, 2.0f), 16, 48);
  t.correct(Complex(NAN, 0.0f), 16, 48);
  EXPECT_EQ(t.phase(), phase);
  EXPECT_EQ(t.frequency(), frequency);
  // A group at full amplitude is taken.
  t.correct(std::polar(kKnownScale * 16, 1.0f), 16, 48);
  EXPECT_NE(t.phase(), phase);
}

TEST(CarrierTracker, FrequencyStaysWithinTenHertz) {
  CarrierTracker t;
  for (int i = 0; i < 1000; ++i) t.correct(std::polar(kKnownScale * 16, 3.0f), 16, 48);
  EXPECT_LE(std::abs(t.frequency()), CarrierTracker::kMaxFrequency);
  EXPECT_LE(std::abs(t.phase()), static_cast<float>(M_PI));
  t.reset();
  EXPECT_EQ(t.phase(), 0.0f);
  EXPECT_EQ(t.frequency(), 0.0f);
}

}  // namespace
}  // namespace rqvel

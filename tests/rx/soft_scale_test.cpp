// The soft-bit scale from the probes and the equaliser memory chosen from the channel.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modem/rx/leak_schedule.h"
#include "modem/rx/soft_bits.h"

namespace rqvel {
namespace {

// A probe group whose errors have relative power `noise` (error amplitude sqrt(noise) times
// the reference amplitude).
void knownGroup(SoftBitScaler& s, float noise, int count = 16) {
  for (int i = 0; i < count; ++i) s.addKnownError(Complex(std::sqrt(noise) * kDecidedScale, 0.0f));
}

std::vector<float> release(SoftBitScaler& s) {
  std::vector<float> out;
  s.release([&](float v) { out.push_back(v); });
  return out;
}

TEST(SoftBitScaler, HeldBitsComeOutInOrderWithTheirSigns) {
  SoftBitScaler s;
  s.restart();
  knownGroup(s, 0.01f);
  EXPECT_TRUE(release(s).empty());
  const float a[3] = {1.0f, -2.0f, 3.0f}, b[3] = {-4.0f, 5.0f, -6.0f};
  s.hold(a, 3);
  s.hold(b, 3);
  knownGroup(s, 0.01f);
  const std::vector<float> out = release(s);
  ASSERT_EQ(out.size(), 6u);
  const float w = out[0];
  EXPECT_GT(w, 0.0f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(out[i], w * a[i]);
    EXPECT_FLOAT_EQ(out[3 + i], w * b[i]);
  }
  EXPECT_TRUE(release(s).empty()) << "a released group is not written twice";
}

// The fault this guards against: a faded stretch whose decisions happen to look clean got the
// same trust as a clean one. Here the group after the data is 20 dB worse than the one before:
// the weights must fall across the group, and the last symbol's must be far below the first's.
TEST(SoftBitScaler, TrustFallsTowardsAFadedProbeGroup) {
  SoftBitScaler s;
  s.restart();
  knownGroup(s, 0.001f);
  release(s);
  const float one[1] = {1.0f};
  for (int k = 0; k < SoftBitScaler::kMaxSymbols; ++k) s.hold(one, 1);
  knownGroup(s, 0.1f);
  const std::vector<float> w = release(s);
  ASSERT_EQ(w.size(), static_cast<size_t>(SoftBitScaler::kMaxSymbols));
  for (size_t k = 1; k < w.size(); ++k) EXPECT_LT(w[k], w[k - 1]) << k;
  EXPECT_LT(w.back(), 0.1f * w.front());
  EXPECT_NEAR(s.noise(), 0.1f, 1e-5f);
}

TEST(SoftBitScaler, OddInputsGiveFiniteWeights) {
  SoftBitScaler s;
  s.restart();
  const float one[1] = {1.0f};
  // Data before any known symbol, a group of NaN errors, then a group without known symbols.
  s.hold(one, 1);
  for (int i = 0; i < 16; ++i) s.addKnownError(Complex(NAN, 0.0f));
  for (float v : release(s)) EXPECT_TRUE(std::isfinite(v));
  knownGroup(s, 0.0f);
  s.hold(one, 1);
  for (float v : release(s)) EXPECT_TRUE(std::isfinite(v) && v > 0.0f);
  s.hold(one, 1);
  for (float v : release(s)) EXPECT_TRUE(std::isfinite(v) && v > 0.0f);
  // More symbols than a group holds are dropped, not written past the end.
  for (int k = 0; k < 2 * SoftBitScaler::kMaxSymbols; ++k) s.hold(one, 1);
  EXPECT_EQ(release(s).size(), static_cast<size_t>(SoftBitScaler::kMaxSymbols));
}

TEST(LeakSchedule, MemoryFollowsTheBestRecentGroup) {
  struct Case {
    const char* name;
    float db;
    float leak;
  };
  const Case cases[] = {
      {"noisy channel", -8.0f, LeakSchedule::kLongMemoryLeak},
      {"at the noisy bound", -12.0f, LeakSchedule::kLongMemoryLeak},
      {"half way", -14.0f, 0.5f * (LeakSchedule::kLongMemoryLeak + LeakSchedule::kShortMemoryLeak)},
      {"clean channel", -25.0f, LeakSchedule::kShortMemoryLeak},
  };
  for (const Case& c : cases) {
    LeakSchedule s;
    s.restart();
    float leak = 0.0f;
    for (int g = 0; g < LeakSchedule::kGroups; ++g) leak = s.afterGroup(std::pow(10.0f, c.db / 10.0f));
    EXPECT_NEAR(leak, c.leak, 1e-5f) << c.name;
  }
}

TEST(LeakSchedule, AFadeDoesNotShortenTheMemoryOfACleanChannelAndOldGroupsAge) {
  LeakSchedule s;
  s.restart();
  EXPECT_FLOAT_EQ(s.afterGroup(0.5f), LeakSchedule::kShortMemoryLeak) << "too few groups to judge: still converging";
  for (int g = 0; g < 10; ++g) s.afterGroup(0.001f);
  // A fade (and unknown groups) within the window: the clean groups still count.
  EXPECT_FLOAT_EQ(s.afterGroup(0.5f), LeakSchedule::kShortMemoryLeak);
  EXPECT_FLOAT_EQ(s.afterGroup(-1.0f), LeakSchedule::kShortMemoryLeak);
  EXPECT_FLOAT_EQ(s.afterGroup(NAN), LeakSchedule::kShortMemoryLeak);
  // Once the clean groups have left the window, a lasting noisy channel gets the long memory.
  float leak = 0.0f;
  for (int g = 0; g < LeakSchedule::kGroups; ++g) leak = s.afterGroup(0.2f);
  EXPECT_FLOAT_EQ(leak, LeakSchedule::kLongMemoryLeak);
}

}  // namespace
}  // namespace rqvel

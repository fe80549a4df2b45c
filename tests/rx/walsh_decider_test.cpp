#include "modem/rx/walsh_decider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace rqvel {
namespace {

// One 32-symbol block at two samples per symbol, its main path at offset 16 and an optional
// echo `echoDelay` samples later.
std::vector<Complex> walshBlock(const ModemTables& t, int pattern, bool exceptional, int scramblerStart,
                                float echo = 0.0f, int echoDelay = 0) {
  std::vector<Complex> x(200, Complex(0, 0));
  const auto& set = exceptional ? t.walshExceptional : t.walshNormal;
  for (int i = 0; i < 32; ++i) {
    const Complex q = set[pattern][i] * t.scrambler[(scramblerStart + i) % kDataScramblerLength];
    x[16 + 2 * i] += q;
    x[16 + 2 * i + echoDelay] += echo * q;
  }
  return x;
}

std::array<float, kWalshOffsets> peakAt(int offset) {
  std::array<float, kWalshOffsets> w{};
  w[offset] = 1.0f;
  return w;
}

TEST(WalshDecider, DecidesEveryPatternWithItsSoftSigns) {
  auto t = std::make_unique<ModemTables>();
  WalshDecider d(*t);
  const int signs[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
  for (bool exceptional : {false, true})
    for (int p = 0; p < 4; ++p)
      for (int start : {0, 150}) {  // 150: the block wraps round the scrambler
        const auto x = walshBlock(*t, p, exceptional, start);
        auto w = peakAt(16);
        const WalshDecision r = d.decide(x.data(), start, exceptional, w);
        EXPECT_EQ(r.pattern, p);
        EXPECT_GT(r.soft[0] * signs[p][0], 0.5f);
        EXPECT_GT(r.soft[1] * signs[p][1], 0.5f);
      }
}

TEST(WalshDecider, WrongPatternSetLosesTheDecision) {
  auto t = std::make_unique<ModemTables>();
  WalshDecider d(*t);
  const auto x = walshBlock(*t, 0, true, 0);
  auto w = peakAt(16);
  const WalshDecision right = d.decide(x.data(), 0, true, w);
  w = peakAt(16);
  const WalshDecision wrong = d.decide(x.data(), 0, false, w);
  EXPECT_EQ(right.pattern, 0);
  // Pattern 0 of the exceptional set is orthogonal to every normal pattern but 2.
  EXPECT_NE(wrong.scores[0], right.scores[0]);
  EXPECT_LT(wrong.soft[0] * wrong.soft[0], right.soft[0] * right.soft[0] + 1e-6f);
}

TEST(WalshDecider, EchoOnlyProfileStillDecidesAndWeightsTrackTheWinner) {
  auto t = std::make_unique<ModemTables>();
  WalshDecider d(*t);
  // The weights see only the echo at offset 22: the decision rests on it alone.
  const auto x = walshBlock(*t, 3, false, 40, 0.5f, 6);
  auto w = peakAt(22);
  const WalshDecision r = d.decide(x.data(), 40, false, w);
  EXPECT_EQ(r.pattern, 3);
  // w <- 0.5 w + 0.01 |corr|^2: about 32^2 on the main path and 16^2 on the echo, give or
  // take the cross terms of the overlapping symbols; little elsewhere.
  EXPECT_GT(w[16], 7.0f);
  EXPECT_LT(w[16], 13.0f);
  EXPECT_GT(w[22], 1.0f);
  EXPECT_LT(w[22], 4.5f);
  EXPECT_LT(w[5], 1.0f);
}

TEST(WalshDecider, AllScoresZeroGivesSoftZeroNotNan) {
  auto t = std::make_unique<ModemTables>();
  WalshDecider d(*t);
  std::vector<Complex> silence(200, Complex(0, 0));
  auto w = peakAt(16);
  WalshDecision r = d.decide(silence.data(), 0, false, w);
  EXPECT_EQ(r.pattern, 0);
  EXPECT_EQ(r.soft[0], 0.0f);
  EXPECT_EQ(r.soft[1], 0.0f);
  // A signal but an all-zero profile: scores 0 as well.
  const auto x = walshBlock(*t, 2, false, 0);
  std::array<float, kWalshOffsets> zero{};
  r = d.decide(x.data(), 0, false, zero);
  EXPECT_EQ(r.soft[0], 0.0f);
  EXPECT_FALSE(std::isnan(r.soft[1]));
}

// Blocks of one pattern in steady noise, then one block faded by 14 dB: the decoder must hear
// that the faded block is far less sure (the soft value follows the block's SNR, not only which
// pattern won).
TEST(WalshDecider, FadedBlockGetsAMuchSmallerSoftValue) {
  auto t = std::make_unique<ModemTables>();
  WalshDecider d(*t);
  std::mt19937 rng(5);
  std::normal_distribution<float> noise(0.0f, 0.35f);
  auto noisyBlock = [&](float amplitude) {
    auto x = walshBlock(*t, 1, false, 0);
    for (auto& v : x) v = amplitude * v + Complex(noise(rng), noise(rng));
    return x;
  };
  auto w = peakAt(16);
  float clear = 0.0f;
  for (int b = 0; b < 30; ++b) {
    const auto x = noisyBlock(1.0f);
    const WalshDecision r = d.decide(x.data(), 0, false, w);
    ASSERT_EQ(r.pattern, 1);
    clear += std::abs(r.soft[0]) / 30.0f;
  }
  const auto faded = noisyBlock(0.2f);
  const WalshDecision r = d.decide(faded.data(), 0, false, w);
  EXPECT_LT(std::abs(r.soft[0]), 0.2f * clear);
  EXPECT_GT(clear, 0.5f);
}

// The carrier follower at two SNRs per block: far down (about 5 dB, where 75 BPS LONG is
// decoded with a reference and the decisions are often wrong, their turns noise) it must hold
// near the true carrier instead of walking off after the noise (it once wandered to 90 Hz and
// lost whole interleaver blocks); on a clear channel it follows a real residual.
TEST(WalshDecider, CarrierFollowerHoldsInNoiseAndFollowsOnAClearChannel) {
  struct Case {
    double residualHz;
    float noiseSigma;  // per component, against symbols of magnitude 1
  } cases[] = {{0.0, 2.1f}, {3.0, 2.1f}, {3.0, 0.7f}, {-5.0, 0.7f}};
  auto t = std::make_unique<ModemTables>();
  for (const Case& c : cases) {
    WalshDecider d(*t);
    std::mt19937 rng(9);
    std::normal_distribution<float> noise(0.0f, c.noiseSigma);
    auto w = peakAt(16);
    // Far down, a residual of a few hertz may be left to the reference (WalshSoftDecider),
    // which takes it out per interleaver block: the follower need only not run.
    const bool clear = c.noiseSigma < 1.0f;
    const double lo = (clear ? c.residualHz : std::min(0.0, c.residualHz)) - 2.0;
    const double hi = (clear ? c.residualHz : std::max(0.0, c.residualHz)) + 2.0;
    double phase = 0.0, outside = 0.0, lastHz = 0.0;
    const double step = 2.0 * M_PI * c.residualHz / 4800.0;
    for (int b = 0; b < 600; ++b) {
      const int pattern = static_cast<int>(rng() % 4), start = (32 * b) % kDataScramblerLength;
      auto x = walshBlock(*t, pattern, false, start);
      for (size_t k = 0; k < x.size(); ++k)
        x[k] = x[k] * std::polar(1.0f, static_cast<float>(phase + step * static_cast<double>(k))) +
               Complex(noise(rng), noise(rng));
      phase += step * 64.0;
      d.decide(x.data(), start, false, w);
      lastHz = d.frequency() * 4800.0 / (2.0 * M_PI);
      if (b > 300) outside = std::max({outside, lastHz - hi, lo - lastHz});
    }
    EXPECT_LE(outside, 0.0) << c.residualHz << " Hz, noise " << c.noiseSigma << ": " << outside << " Hz beyond";
    if (clear) {
      EXPECT_NEAR(lastHz, c.residualHz, 0.5) << c.residualHz << " Hz";
    }
  }
}

}  // namespace
}  // namespace rqvel

// The 75 bit/s block-wise soft decisions on the correlations of a whole interleaver block.
#include "modem/rx/walsh_soft_decider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace rqvel {
namespace {

constexpr int kBlocks = 360;  // a 75 BPS LONG interleaver block
const int kSigns[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};

// One Walsh block's correlations as the correlator gives them for a transmitted pattern: the
// path gains in the pattern's row (main path at offset 20 and an echo at 30), noise of
// variance `noise` everywhere.
WalshSoftDecider::Correlations block(int pattern, Complex gain, Complex echo, float noise, std::mt19937& rng) {
  std::normal_distribution<float> n(0.0f, std::sqrt(noise / 2.0f));
  WalshSoftDecider::Correlations c;
  for (auto& row : c)
    for (Complex& v : row) v = Complex(n(rng), n(rng));
  c[pattern][20] += gain;
  c[pattern][30] += echo;
  return c;
}

struct Channel {
  float noise;        // per offset, against a main path of power 1
  float turnPerBlock; // a steady carrier residual, radians per block
  bool freshPhase;    // every block a new random phase (no reference can hold)
};

struct Outcome {
  int softErrors = 0, squareLawErrors = 0;
  std::vector<float> soft;
  bool decided = false;
};

// The soft decider's bit decisions against an ideal square-law decision (the true power
// profile as weights) on the same correlations.
Outcome run(const Channel& ch, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
  WalshSoftDecider d;
  std::vector<int> sent(kBlocks);
  Outcome out;
  float phase = angle(rng);
  for (int b = 0; b < kBlocks; ++b) {
    sent[b] = static_cast<int>(rng() % 4);
    phase = ch.freshPhase ? angle(rng) : phase + ch.turnPerBlock;
    const Complex g = std::polar(1.0f, phase);
    const auto c = block(sent[b], g, 0.5f * g, ch.noise, rng);
    std::array<float, 4> e{};
    for (int k = 0; k < 4; ++k) e[k] = std::norm(c[k][20]) + 0.25f * std::norm(c[k][30]);
    const int decided = static_cast<int>(std::max_element(e.begin(), e.end()) - e.begin());
    for (int i = 0; i < 2; ++i) out.squareLawErrors += kSigns[decided][i] != kSigns[sent[b]][i];
    d.add(c, 0.0f);
  }
  out.soft.assign(2 * kBlocks, 0.0f);
  out.decided = d.decide(out.soft.data());
  for (int b = 0; b < kBlocks; ++b)
    for (int i = 0; i < 2; ++i) out.softErrors += !(out.soft[2 * b + i] * static_cast<float>(kSigns[sent[b]][i]) > 0.0f);
  return out;
}

TEST(WalshSoftDecider, CleanBlocksGiveEveryPatternsSignsAtFullWeight) {
  const Outcome o = run({1e-6f, 0.0f, false}, 1);
  ASSERT_TRUE(o.decided);
  EXPECT_EQ(o.softErrors, 0);
  for (float v : o.soft) EXPECT_GT(std::abs(v), 0.5f);
}

// At a low SNR (4 dB per block over both paths) the reference beats the ideal square-law
// decision on a steady channel, with or without a carrier residual the follower left over; on a
// channel whose phase is new every block, where no reference holds, it is about as good.
struct LowSnrCase {
  const char* name;
  Channel channel;
  float maxShareOfSquareLaw;  // soft errors over square-law errors, at most
};

TEST(WalshSoftDecider, LowSnrErrorsAgainstTheSquareLawDecision) {
  const LowSnrCase cases[] = {
      {"steady", {0.5f, 0.0f, false}, 0.6f},
      {"turning 0.1 rad a block", {0.5f, 0.1f, false}, 0.6f},
      {"turning 0.8 rad a block (9.5 Hz)", {0.5f, 0.8f, false}, 0.6f},
      {"new phase every block", {0.5f, 0.0f, true}, 1.1f},
  };
  for (const LowSnrCase& c : cases) {
    int soft = 0, squareLaw = 0;
    for (unsigned seed = 1; seed <= 4; ++seed) {
      const Outcome o = run(c.channel, seed);
      ASSERT_TRUE(o.decided) << c.name;
      soft += o.softErrors, squareLaw += o.squareLawErrors;
    }
    EXPECT_GT(squareLaw, 100) << c.name << ": the case must be hard enough to tell";
    EXPECT_LE(static_cast<float>(soft), c.maxShareOfSquareLaw * static_cast<float>(squareLaw))
        << c.name << ": " << soft << " soft errors against " << squareLaw;
  }
}

// Short interleaver blocks (45 Walsh blocks, as at 75 BPS SHORT) at a low SNR: each decided
// alone has few blocks to learn the levels and the reference from; with the blocks before kept
// as context it makes fewer errors, and still writes only the blocks of its own block.
TEST(WalshSoftDecider, EarlierBlocksHelpAShortBlock) {
  constexpr int kShort = 45, kRuns = 40;
  int errors[2] = {0, 0};
  for (int withContext = 0; withContext < 2; ++withContext) {
    std::mt19937 rng(6);
    WalshSoftDecider d;
    const Complex g = std::polar(1.0f, 2.0f);
    for (int run = 0; run < kRuns; ++run) {
      std::vector<int> sent(kShort);
      for (int b = 0; b < kShort; ++b) {
        sent[b] = static_cast<int>(rng() % 4);
        d.add(block(sent[b], g, 0.5f * g, 0.7f, rng), 0.0f);
      }
      ASSERT_EQ(d.held(), kShort);
      std::vector<float> soft(2 * kShort + 2, 9.0f);
      ASSERT_TRUE(d.decide(soft.data()));
      EXPECT_EQ(soft[2 * kShort], 9.0f) << "nothing beyond the block's own values";
      for (int b = 0; b < kShort; ++b)
        for (int i = 0; i < 2; ++i) errors[withContext] += !(soft[2 * b + i] * static_cast<float>(kSigns[sent[b]][i]) > 0.0f);
      if (withContext) d.endBlock();
      else d.clear();
    }
  }
  EXPECT_LT(static_cast<float>(errors[1]), 0.85f * static_cast<float>(errors[0])) << errors[1] << " against " << errors[0];
}

// Decided again with the code's values as priors: a bit's own prior never reaches its value
// (the decoder would hear itself), even one that contradicts a clear block by a mile; the other
// bit's prior does count.
TEST(WalshSoftDecider, ABitsOwnPriorStaysOutOfItsValue) {
  std::mt19937 rng(7);
  WalshSoftDecider d;
  std::vector<int> sent(kBlocks);
  const Complex g = std::polar(1.0f, 1.0f);
  for (int b = 0; b < kBlocks; ++b) {
    sent[b] = static_cast<int>(rng() % 4);
    d.add(block(sent[b], g, 0.5f * g, 0.05f, rng), 0.0f);
  }
  std::vector<float> prior(2 * kBlocks, 0.0f), soft(2 * kBlocks);
  for (int b = 0; b < kBlocks; ++b) prior[2 * b] = -1e4f * static_cast<float>(kSigns[sent[b]][0]);
  ASSERT_TRUE(d.decide(soft.data(), prior.data()));
  int wrong0 = 0;
  for (int b = 0; b < kBlocks; ++b) wrong0 += !(soft[2 * b] * static_cast<float>(kSigns[sent[b]][0]) > 0.0f);
  EXPECT_EQ(wrong0, 0);
}

// At a low SNR on a channel whose phase wanders, priors of the strength a decoder gives (3
// either way, right nine times in ten) make the gains and so the reference better: fewer errors
// than without.
TEST(WalshSoftDecider, PriorsFromTheCodeImproveTheDecisions) {
  int errors[2] = {0, 0};
  for (unsigned seed = 8; seed < 14; ++seed) {
    for (int withPrior = 0; withPrior < 2; ++withPrior) {
      std::mt19937 rng(seed);
      std::uniform_real_distribution<float> u(0.0f, 1.0f);
      WalshSoftDecider d;
      std::vector<int> sent(kBlocks);
      std::vector<float> prior(2 * kBlocks);
      float phase = -0.4f;
      std::normal_distribution<float> walk(0.0f, 0.15f);
      for (int b = 0; b < kBlocks; ++b) {
        sent[b] = static_cast<int>(rng() % 4);
        const Complex g = std::polar(1.0f, phase += walk(rng));
        d.add(block(sent[b], g, 0.5f * g, 1.0f, rng), 0.0f);
        for (int i = 0; i < 2; ++i)
          prior[2 * b + i] = (u(rng) < 0.9f ? 3.0f : -3.0f) * static_cast<float>(kSigns[sent[b]][i]);
      }
      std::vector<float> soft(2 * kBlocks);
      ASSERT_TRUE(d.decide(soft.data(), withPrior ? prior.data() : nullptr));
      // The values are the channel's alone (the bit's own prior left out): better channel
      // values come from the better reference.
      for (int b = 0; b < kBlocks; ++b)
        for (int i = 0; i < 2; ++i)
          errors[withPrior] += !(soft[2 * b + i] * static_cast<float>(kSigns[sent[b]][i]) > 0.0f);
    }
  }
  EXPECT_LT(static_cast<float>(errors[1]), 0.9f * static_cast<float>(errors[0])) << errors[1] << " against " << errors[0];
}

TEST(WalshSoftDecider, SilenceWritesNothing) {
  WalshSoftDecider d;
  for (int b = 0; b < 45; ++b) d.add(WalshSoftDecider::Correlations{}, 0.0f);
  std::vector<float> soft(90, 7.0f);
  EXPECT_FALSE(d.decide(soft.data()));
  for (float v : soft) EXPECT_EQ(v, 7.0f);
  WalshSoftDecider empty;
  EXPECT_FALSE(empty.decide(soft.data()));
}

// The window moves by two samples half way through the block: the blocks held are moved with
// it, so that the path of the earlier blocks lines up with the later ones' (the reference is
// built from both).
TEST(WalshSoftDecider, ShiftKeepsTheHeldBlocksInLineWithTheWindow) {
  std::mt19937 rng(3);
  WalshSoftDecider d;
  std::vector<int> sent(kBlocks);
  const Complex g = std::polar(1.0f, 0.7f);
  for (int b = 0; b < kBlocks; ++b) {
    if (b == kBlocks / 2) d.shift(2);
    sent[b] = static_cast<int>(rng() % 4);
    auto c = block(sent[b], Complex(0.0f, 0.0f), Complex(0.0f, 0.0f), 0.5f, rng);
    const int path = b < kBlocks / 2 ? 20 : 18;
    c[sent[b]][path] += g;
    d.add(c, 0.0f);
  }
  std::vector<float> soft(2 * kBlocks);
  ASSERT_TRUE(d.decide(soft.data()));
  int early = 0, late = 0;
  for (int b = 0; b < kBlocks; ++b)
    for (int i = 0; i < 2; ++i)
      (b < kBlocks / 2 ? early : late) += !(soft[2 * b + i] * static_cast<float>(kSigns[sent[b]][i]) > 0.0f);
  // Unshifted, the first half's path would sit where the profile has no power.
  EXPECT_LT(early, kBlocks / 6) << early;
  EXPECT_LT(late, kBlocks / 6) << late;
}

// The correlator's turn of each window is put back, so that a follower that wandered (here a
// random walk of a radian a block) does not break the reference.
TEST(WalshSoftDecider, TheFollowersTurnIsPutBack) {
  int errors[2] = {0, 0};
  for (int undo = 0; undo < 2; ++undo) {
    std::mt19937 rng(4);
    std::normal_distribution<float> walk(0.0f, 1.0f);
    WalshSoftDecider d;
    std::vector<int> sent(kBlocks);
    float turn = 0.0f;
    for (int b = 0; b < kBlocks; ++b) {
      sent[b] = static_cast<int>(rng() % 4);
      turn += walk(rng);
      auto c = block(sent[b], std::polar(1.0f, -turn), Complex(0.0f, 0.0f), 0.5f, rng);
      d.add(c, undo ? turn : 0.0f);
    }
    std::vector<float> soft(2 * kBlocks);
    ASSERT_TRUE(d.decide(soft.data()));
    for (int b = 0; b < kBlocks; ++b)
      for (int i = 0; i < 2; ++i) errors[undo] += !(soft[2 * b + i] * static_cast<float>(kSigns[sent[b]][i]) > 0.0f);
  }
  EXPECT_LT(static_cast<float>(errors[1]), 0.8f * static_cast<float>(errors[0])) << errors[1] << " against " << errors[0];
}

}  // namespace
}  // namespace rqvel

#include "modem/rx/viterbi_decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "modem/modem_context.h"
#include "modem/rx/data_byte_packer.h"
#include "modem/tx/transmitter.h"

namespace rqvel {
namespace {

// g1 and g2 run kTracebackDepth entries longer than bits, because the encoder's zero tail is not
// recorded as data.
struct Coded {
  std::vector<int> bits;
  std::vector<float> g1, g2;  // +1 for a 0 code bit, -1 for a 1
};

// Encodes with the transmitter's own encoder so that a convention mismatch shows up here.
Coded encodeRandom(int n, unsigned seed) {
  auto ctx = std::make_unique<ModemContext>();
  Transmitter tx(*ctx);
  tx.resetEncoder();
  std::mt19937 rng(seed);
  Coded c;
  for (int i = 0; i < n; ++i) {
    const int bit = static_cast<int>(rng() & 1);
    c.bits.push_back(bit);
    const auto ab = tx.encode(bit);
    c.g1.push_back(ab[0] ? -1.0f : 1.0f);
    c.g2.push_back(ab[1] ? -1.0f : 1.0f);
  }
  // The tail pushes the last data bits through the decoder's delay; without it their decisions
  // would never come out.
  for (int i = 0; i < ViterbiDecoder::kTracebackDepth; ++i) {
    const auto ab = tx.encode(0);
    c.g1.push_back(ab[0] ? -1.0f : 1.0f);
    c.g2.push_back(ab[1] ? -1.0f : 1.0f);
  }
  return c;
}

// The decoder's output lags its input by traceback depth - 1 steps.
std::vector<int> decodeAligned(ViterbiDecoder& v, const Coded& c) {
  std::vector<int> out;
  const int lag = ViterbiDecoder::kTracebackDepth - 1;
  for (size_t i = 0; i < c.g1.size(); ++i) {
    const int bit = v.step(c.g1[i], c.g2[i]);
    if (static_cast<int>(i) >= lag) out.push_back(bit);
  }
  // n + depth inputs less the lag of depth - 1 leave n + 1 decisions, 3001 for 3000 bits. The
  // extra one belongs to the tail and is cut off.
  out.resize(c.bits.size());
  return out;
}

TEST(ViterbiDecoder, DecodesTheTransmittersEncoderExactly) {
  auto tables = std::make_unique<ModemTables>();
  ViterbiDecoder v(*tables);
  const Coded c = encodeRandom(3000, 7);
  EXPECT_EQ(decodeAligned(v, c), c.bits);
}

TEST(ViterbiDecoder, CorrectsIsolatedCodeBitErrorsAndWeightsSoftValues) {
  auto tables = std::make_unique<ModemTables>();
  ViterbiDecoder v(*tables);
  Coded c = encodeRandom(2000, 11);
  // One flipped code bit every 40 steps, and weak (0.2) but correct values around it.
  for (size_t i = 50; i + 1 < c.g1.size(); i += 40) {
    // The flip has full strength but the wrong sign, while the weakened value on the next step
    // keeps its sign. The loop bound keeps i + 1 inside g2.
    c.g1[i] = -c.g1[i];
    c.g2[i + 1] *= 0.2f;
  }
  EXPECT_EQ(decodeAligned(v, c), c.bits);
}

TEST(ViterbiDecoder, ResetFavoursStateZeroAndKeepsTheColumn) {
  auto tables = std::make_unique<ModemTables>();
  ViterbiDecoder v(*tables);
  for (int i = 0; i < 5; ++i) v.step(1.0f, -1.0f);
  v.reset();
  EXPECT_EQ(v.survivorColumn(), 5);
  EXPECT_FLOAT_EQ(v.pathMetrics()[0], 0.1f);
  for (int k = 1; k < ViterbiDecoder::kStates; ++k) EXPECT_EQ(v.pathMetrics()[k], 0.0f);
  for (int k = 0; k < ViterbiDecoder::kStates; ++k) EXPECT_EQ(v.survivor(k, 0), 0);
}

// Nothing from before a reset reaches the bits after it, the ones still in the traceback
// included: a used decoder, reset, gives out what a new one does.
TEST(ViterbiDecoder, ResetForgetsThePathsBeforeIt) {
  auto tables = std::make_unique<ModemTables>();
  ViterbiDecoder used(*tables), fresh(*tables);
  const Coded before = encodeRandom(500, 3), after = encodeRandom(400, 4);
  for (size_t i = 0; i < before.bits.size(); ++i) used.step(before.g1[i], before.g2[i]);  // no flush: ones still in the paths
  used.reset();
  for (size_t i = 0; i < after.g1.size(); ++i)
    ASSERT_EQ(used.step(after.g1[i], after.g2[i]), fresh.step(after.g1[i], after.g2[i])) << "step " << i;
  EXPECT_EQ(used.pending(), fresh.pending());
}

TEST(ViterbiDecoder, EqualCandidatesChooseTheOddPredecessor) {
  auto tables = std::make_unique<ModemTables>();
  ViterbiDecoder v(*tables);
  v.reset();
  // Zero input: only state 0 has a head start, so every other comparison is a tie.
  const int col = v.survivorColumn();
  v.step(0.0f, 0.0f);
  for (int k = 0; k < ViterbiDecoder::kStates; ++k) {
    // State k is entered from (2k) % 64 or the odd state after it, so k = 33 chooses between 2 and
    // 3 and must take 3. States 0 and 32 both choose between 0 and 1, where the head start of
    // state 0 decides.
    const int expected = (k == 0 || k == 32) ? 0 : (2 * k) % 64 + 1;
    EXPECT_EQ(v.survivor(k, col), expected) << k;
  }
}

TEST(DataBytePacker, DropsTheStartupBitsThenPacksMostSignificantFirst) {
  auto ctx = std::make_unique<ModemContext>();
  std::vector<int> bytes;
  ctx->byteSink = [&](int b) { bytes.push_back(b); };
  DataBytePacker packer(*ctx);
  packer.restart(DataBytePacker::kDecoderStartupBits);
  // Had these 143 ones been packed, 17 bytes would have come out and seven bits would be left to
  // shift the 0xA5 that follows.
  for (int i = 0; i < 143; ++i) packer.put(1);
  EXPECT_TRUE(bytes.empty());
  // 0xA5 then 0x3C, earliest bit first.
  for (int bit : {1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0}) packer.put(bit);
  EXPECT_EQ(bytes, (std::vector<int>{0xA5, 0x3C}));
  packer.restart(0);
  for (int i = 0; i < 8; ++i) packer.put(1);
  EXPECT_EQ(bytes.back(), 0xFF);
}

TEST(DataBytePacker, WorksWithoutASink) {
  auto ctx = std::make_unique<ModemContext>();
  DataBytePacker packer(*ctx);
  packer.restart(0);
  for (int i = 0; i < 16; ++i) packer.put(i & 1);
  EXPECT_EQ(packer.bitCount(), 0);
}

}  // namespace
}  // namespace rqvel

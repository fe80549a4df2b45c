#include "modem/rx/siso_decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "modem/modem_context.h"
#include "modem/rx/viterbi_decoder.h"
#include "modem/tx/transmitter.h"

namespace rqvel {
namespace {

struct Block {
  std::vector<int> bits;
  std::vector<float> g1, g2;  // channel values, positive for a 0 code bit
  std::vector<int> c1, c2;    // the code bits sent
};

// Encoded by the transmitter's own encoder, then antipodal values in Gaussian noise of the given
// sigma, as log-likelihood ratios (2 x / sigma^2).
Block noisyBlock(int n, float sigma, unsigned seed) {
  auto ctx = std::make_unique<ModemContext>();
  Transmitter tx(*ctx);
  tx.resetEncoder();
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, sigma);
  Block b;
  for (int i = 0; i < n; ++i) {
    const int bit = static_cast<int>(rng() & 1);
    const auto ab = tx.encode(bit);
    b.bits.push_back(bit);
    b.c1.push_back(ab[0]);
    b.c2.push_back(ab[1]);
    const float scale = sigma > 0.0f ? 2.0f / (sigma * sigma) : 1.0f;
    b.g1.push_back(scale * ((ab[0] ? -1.0f : 1.0f) + noise(rng)));
    b.g2.push_back(scale * ((ab[1] ? -1.0f : 1.0f) + noise(rng)));
  }
  return b;
}

struct Decoded {
  std::vector<float> ext1, ext2, app;
};

Decoded decode(SisoDecoder& d, const Block& b, const SisoDecoder::StateMetrics& start) {
  const int n = static_cast<int>(b.g1.size());
  Decoded out{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n)};
  d.decode(b.g1.data(), b.g2.data(), n, start, out.ext1.data(), out.ext2.data(), out.app.data(), nullptr);
  return out;
}

TEST(SisoDecoder, CleanBlockGivesTheBitsAndCodeBitsAgreeingWithWhatWasSent) {
  auto tables = std::make_unique<ModemTables>();
  SisoDecoder d(*tables, 2000);
  const Block b = noisyBlock(2000, 0.0f, 3);
  const Decoded out = decode(d, b, SisoDecoder::knownStart());
  for (int t = 0; t < 2000; ++t) {
    ASSERT_EQ(out.app[t] < 0.0f, b.bits[t] == 1) << t;
    // Even the extrinsic values alone (the code's word on each bit) point the right way.
    ASSERT_EQ(out.ext1[t] < 0.0f, b.c1[t] == 1) << t;
    ASSERT_EQ(out.ext2[t] < 0.0f, b.c2[t] == 1) << t;
  }
}

// Max-log-MAP decides each bit on the best path, as the Viterbi decoder does: on a block with many
// channel errors both give the same bits (the Viterbi decoder's last ones from its pending path).
TEST(SisoDecoder, DecidesAsTheViterbiDecoderOnANoisyBlock) {
  auto tables = std::make_unique<ModemTables>();
  SisoDecoder d(*tables, 3000);
  const Block b = noisyBlock(3000, 0.85f, 5);
  const Decoded out = decode(d, b, SisoDecoder::knownStart(0.1f));
  ViterbiDecoder v(*tables);
  std::vector<int> viterbi;
  constexpr int kLag = ViterbiDecoder::kTracebackDepth - 1;
  for (int t = 0; t < 3000; ++t) {
    const int bit = v.step(b.g1[t], b.g2[t]);
    if (t >= kLag) viterbi.push_back(bit);
  }
  for (uint8_t bit : v.pending()) viterbi.push_back(bit);
  ASSERT_EQ(viterbi.size(), 3000u);
  int channelErrors = 0, decodedErrors = 0;
  for (int t = 0; t < 3000; ++t) {
    channelErrors += (b.g1[t] < 0.0f) != (b.c1[t] == 1);
    decodedErrors += (out.app[t] < 0.0f) != (b.bits[t] == 1);
    EXPECT_EQ(out.app[t] < 0.0f ? 1 : 0, viterbi[t]) << t;
  }
  EXPECT_GT(channelErrors, 300) << "the block must be noisy enough to tell decoders apart";
  EXPECT_GT(decodedErrors, 0);
  EXPECT_LT(decodedErrors, channelErrors / 4);
}

// A code bit's extrinsic value is what the rest of the block says of it: changing its own
// channel value changes nothing there.
TEST(SisoDecoder, ExtrinsicValueLeavesTheBitsOwnChannelValueOut) {
  auto tables = std::make_unique<ModemTables>();
  SisoDecoder d(*tables, 400);
  const Block b = noisyBlock(400, 0.7f, 9);
  const Decoded before = decode(d, b, SisoDecoder::anyState());
  for (int t : {0, 1, 57, 200, 398, 399}) {
    Block first = b, second = b;
    first.g1[t] = -3.0f * b.g1[t] + 1.0f;
    second.g2[t] = 0.0f;
    const Decoded a = decode(d, first, SisoDecoder::anyState());
    const Decoded c = decode(d, second, SisoDecoder::anyState());
    EXPECT_FLOAT_EQ(a.ext1[t], before.ext1[t]) << t;
    EXPECT_FLOAT_EQ(c.ext2[t], before.ext2[t]) << t;
    EXPECT_NE(a.ext2[t], before.ext2[t]) << t << ": the other code bit's value does count";
  }
}

// The end metrics of one block are the start of the next: decoded in two parts, the second part
// comes out as it does in the whole.
TEST(SisoDecoder, EndMetricsCarryIntoTheNextBlock) {
  auto tables = std::make_unique<ModemTables>();
  SisoDecoder d(*tables, 1000);
  const Block b = noisyBlock(1000, 0.8f, 13);
  const Decoded whole = decode(d, b, SisoDecoder::knownStart());
  SisoDecoder::StateMetrics end;
  d.decode(b.g1.data(), b.g2.data(), 600, SisoDecoder::knownStart(), nullptr, nullptr, nullptr, &end);
  std::vector<float> ext1(400), ext2(400), app(400);
  d.decode(b.g1.data() + 600, b.g2.data() + 600, 400, end, ext1.data(), ext2.data(), app.data(), nullptr);
  for (int t = 0; t < 400; ++t) {
    ASSERT_NEAR(app[t], whole.app[600 + t], 1e-3f * (1.0f + std::abs(app[t]))) << t;
    ASSERT_NEAR(ext1[t], whole.ext1[600 + t], 1e-3f * (1.0f + std::abs(ext1[t]))) << t;
  }
}

}  // namespace
}  // namespace rqvel

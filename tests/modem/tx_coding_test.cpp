// Bit-exact checks of the transmit coding chain: encoder, data scrambler, interleavers,
// 75 bit/s Walsh groups and the D1/D2 probes.
#include <gtest/gtest.h>

#include "modem/tx/tx_interleaver.h"
#include "support/tx_capture.h"

namespace rqvel {
namespace {

using test::TxCapture;

TEST(ConvolutionalEncoder, ImpulseResponseIs133And171Octal) {
  ModemCore modem;
  Transmitter& tx = modem.transmitter();
  tx.resetEncoder();
  const std::vector<std::array<int, 2>> expected = {{1, 1}, {0, 1}, {1, 1}, {1, 1}, {0, 0}, {1, 0}, {1, 1}};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(tx.encode(i == 0 ? 1 : 0), expected[i]) << "bit " << i;
  // Once the impulse has passed the register the output is silent again.
  EXPECT_EQ(tx.encode(0), (std::array<int, 2>{0, 0}));
}

TEST(ConvolutionalEncoder, IsLinearOverTwoBits) {
  // Encoding the XOR of two sequences equals the XOR of their encodings: the table holds a
  // linear code, not a hand-typed approximation.
  ModemCore modem;
  Transmitter& tx = modem.transmitter();
  const std::vector<int> a = {1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1};
  const std::vector<int> b = {0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0};
  auto encodeAll = [&](const std::vector<int>& bits) {
    tx.resetEncoder();
    std::vector<std::array<int, 2>> out;
    for (int bit : bits) out.push_back(tx.encode(bit));
    return out;
  };
  std::vector<int> x(a.size());
  for (size_t i = 0; i < a.size(); ++i) x[i] = a[i] ^ b[i];
  const auto ea = encodeAll(a), eb = encodeAll(b), ex = encodeAll(x);
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(ex[i][0], ea[i][0] ^ eb[i][0]);
    EXPECT_EQ(ex[i][1], ea[i][1] ^ eb[i][1]);
  }
}

TEST(DataScrambler, FirstValuesAndPeriod) {
  ModemTables t;
  const std::array<int, 8> first = {0, 2, 4, 3, 3, 6, 4, 5};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t.scramblerTribits[i], first[i]) << i;
  for (int i = 0; i < kDataScramblerLength; ++i) EXPECT_EQ(t.scrambler[i], kConstellation[t.scramblerTribits[i]]);

  // A transmission applies it cyclically: descrambling the data symbols of an all-zero
  // 4800 bit/s probe stretch must reproduce the sequence with period 160.
  TxCapture cap(kMode4800Uncoded);
  ASSERT_TRUE(cap.run(TxVariant::SyncNoEom, std::vector<uint8_t>(4, 0)));
  const auto tri = cap.tribits();
  const size_t dataStart = 8 + 3 * kSymbolsPerStep;
  // Fill bits are all zero and tribit 0 maps to 0: every symbol equals the scrambler value.
  for (size_t i = 0; i < 2 * kSymbolsPerStep; ++i)
    ASSERT_EQ(tri[dataStart + i], t.scramblerTribits[i % 160]) << "symbol " << i;
}

TEST(TxInterleaver, LoadAndFetchOrderAt2400Short) {
  TxInterleaver il;
  il.setup(kMode2400Short);
  ASSERT_EQ(il.blockSize(), 40 * 72);
  for (int i = 0; i < il.blockSize(); ++i) il.load(i);
  ASSERT_TRUE(il.full());
  std::vector<int> fetched;
  for (int i = 0; i < 40 * 72; ++i) fetched.push_back(il.fetch());
  EXPECT_EQ(il.fill(), 0);
  // Loading fills column 0 in row order 0, 9, 18, ...: cell (r, c) holds load index 40c + k
  // where 9k = r (mod 40).
  auto loadIndexOf = [](int r, int c) {
    for (int k = 0; k < 40; ++k)
      if ((9 * k) % 40 == r) return 40 * c + k;
    return -1;
  };
  EXPECT_EQ(fetched[0], loadIndexOf(0, 0));
  EXPECT_EQ(fetched[1], loadIndexOf(1, 55));
  EXPECT_EQ(fetched[40], loadIndexOf(0, 1));
  // Every cell is fetched exactly once.
  std::vector<int> sorted = fetched;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 40 * 72; ++i) ASSERT_EQ(sorted[i], i);
  // A full block leaves the shared position at its start, so the next block repeats the order.
  for (int i = 0; i < il.blockSize(); ++i) il.load(i);
  for (int i = 0; i < 40 * 72; ++i) ASSERT_EQ(il.fetch(), fetched[i]) << i;
}

TEST(TxInterleaver, PartialBlockKeepsTheNextBlocksPermutation) {
  // A transmission that ends with a partly filled block must not shift the permutation of the
  // next transmission's blocks.
  TxInterleaver fresh, used;
  fresh.setup(kMode1200Long);
  used.setup(kMode1200Long);
  const int stepCoded = 480;  // 240 user bits coded at rate 1/2
  for (int i = 0; i < 5 * stepCoded; ++i) used.load(-1);
  for (int i = 0; i < 5 * stepCoded; ++i) used.fetch();
  ASSERT_EQ(used.fill(), 0);
  for (int i = 0; i < fresh.blockSize(); ++i) {
    fresh.load(i);
    used.load(i);
  }
  for (int i = 0; i < fresh.blockSize(); ++i) ASSERT_EQ(used.fetch(), fresh.fetch()) << i;
}

TEST(TxInterleaver, PassThroughAt4800UncodedAnd2400Voice) {
  for (DataRateMode mode : {kMode4800Uncoded, kMode2400Voice}) {
    TxInterleaver il;
    il.setup(mode);
    for (int i = 0; i < il.blockSize(); ++i) il.load(i);
    for (int i = 0; i < il.blockSize(); ++i) ASSERT_EQ(il.fetch(), i) << "mode " << mode;
  }
}

TEST(TxInterleaver, BlockSizesPerMode) {
  const std::vector<std::pair<DataRateMode, int>> sizes = {
      {kMode75Short, 90},    {kMode75Long, 720},      {kMode150Short, 720},  {kMode150Long, 5760},
      {kMode600Short, 720},  {kMode1200Long, 11520},  {kMode2400Short, 2880}, {kMode2400Long, 23040},
      {kMode4800Uncoded, 2880}};
  for (auto [mode, size] : sizes) {
    TxInterleaver il;
    il.setup(mode);
    EXPECT_EQ(il.blockSize(), size) << modeParams(mode).name;
    // One block holds exactly the coded bits of the mode's block of user bits.
    const ModeParams& p = modeParams(mode);
    EXPECT_EQ(il.blockSize(), p.blockBits * (p.coded ? 2 * p.repeat : 1)) << p.name;
  }
}

// Descrambled tribits of the data part of a transmission (after the lead-in and preamble).
std::vector<int> descrambledData(const TxCapture& cap, int preambleFrames) {
  const auto tri = cap.tribits();
  const ModemTables& t = cap.modem->tables();
  std::vector<int> out;
  const size_t start = 8 + static_cast<size_t>(preambleFrames) * kSymbolsPerStep;
  for (size_t i = start; i < tri.size() && tri[i] >= 0; ++i)
    out.push_back((tri[i] - t.scramblerTribits[(i - start) % 160] + 8) % 8);
  return out;
}

TEST(WalshGroups, ExceptionalSetOnEvery45thGroupAt75Short) {
  TxCapture cap(kMode75Short);
  std::vector<uint8_t> msg(40);
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i * 37 + 11);
  ASSERT_TRUE(cap.run(TxVariant::SyncEom, msg));
  const auto data = descrambledData(cap, 3);
  ASSERT_EQ(data.size() % 32, 0u);
  const size_t groups = data.size() / 32;
  ASSERT_GE(groups, 90u);
  for (size_t g = 0; g < groups; ++g) {
    int normal = -1, exceptional = -1;
    for (int p = 0; p < 4; ++p) {
      bool n = true, e = true;
      for (int k = 0; k < 32; ++k) {
        n = n && data[32 * g + k] == kWalshNormalUnit[p][k % 4];
        e = e && data[32 * g + k] == kWalshExceptionalUnit[p][k % 8];
      }
      if (n) normal = p;
      if (e) exceptional = p;
    }
    const bool last = (g + 1) % 45 == 0;
    EXPECT_EQ(exceptional >= 0, last) << "group " << g;
    EXPECT_EQ(normal >= 0, !last) << "group " << g;
  }
}

TEST(WalshGroups, PatternFollowsTheFetchedBitPair) {
  // Reference: code the first block's user bits and interleave them with the (separately
  // checked) encoder table and interleaver; group g must carry Gray dibit[2x + y] of pair g,
  // so the pair (1, 0) selects pattern 3 (0 4 4 0 ...).
  TxCapture cap(kMode75Short);
  const std::vector<uint8_t> msg = {0xC5, 0x3A, 0x96, 0x0F, 0xE1, 0x7B};
  ASSERT_TRUE(cap.run(TxVariant::SyncEom, msg));
  const auto data = descrambledData(cap, 3);
  ASSERT_GE(data.size(), 45u * 32);

  const ModemTables& t = cap.modem->tables();
  TxInterleaver il;
  il.setup(kMode75Short);
  int state = 0;
  for (int i = 0; i < 45; ++i) {
    const int u = (msg[i / 8] >> (i % 8)) & 1;
    state = (state >> 1) | (u << 6);
    il.load(t.encoder[state].a);
    il.load(t.encoder[state].b);
  }
  int sawPattern3FromOneZero = 0;
  for (int g = 0; g < 45; ++g) {
    const int x = il.fetch(), y = il.fetch();
    const int p = kGrayDibit[2 * x + y];
    if (x == 1 && y == 0) {
      ASSERT_EQ(p, 3);
      ++sawPattern3FromOneZero;
    }
    for (int k = 0; k < 32; ++k) {
      const int expected = g == 44 ? kWalshExceptionalUnit[p][k % 8] : kWalshNormalUnit[p][k % 4];
      ASSERT_EQ(data[32 * g + k], expected) << "group " << g << " symbol " << k;
    }
  }
  EXPECT_GT(sawPattern3FromOneZero, 0);
}

TEST(Probes, D1AndD2At600ShortEndEveryBlock) {
  TxCapture cap(kMode600Short);
  std::vector<uint8_t> msg(100, 0x5A);
  ASSERT_TRUE(cap.run(TxVariant::SyncEom, msg));
  const auto data = descrambledData(cap, 3);
  const std::vector<int> d1d2 = {0, 0, 4, 4, 4, 4, 0, 0, 0, 0, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(data.size() % 40, 0u);
  ASSERT_GE(data.size(), 3u * 1440);
  for (size_t frame = 0; frame < data.size() / 40; ++frame) {
    const size_t inBlock = frame % 36;
    for (int k = 0; k < 20; ++k) {
      const int d = data[40 * frame + k];
      ASSERT_TRUE(d == 0 || d == 4) << "BPSK data symbol, frame " << frame;
      const int probe = data[40 * frame + 20 + k];
      const int expected = (inBlock == 34 || inBlock == 35) ? d1d2[k] : 0;
      ASSERT_EQ(probe, expected) << "frame " << frame << " probe symbol " << k;
    }
  }
}

TEST(Probes, PatternHoldsD1AndD2Units) {
  // 2400 BPS SHORT: D1 = 6, D2 = 4; 16-symbol probes are the first 16 tribits of each unit pair.
  ModemCore modem;
  modem.setTxMode(kMode2400Short);
  const auto& p = modem.transmitter().probePattern();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(p[i], kChannelSymbolUnits[6][i % 8]);
    EXPECT_EQ(p[20 + i], kChannelSymbolUnits[4][i % 8]);
  }
  for (int i = 16; i < 20; ++i) {
    EXPECT_EQ(p[i], 0);
    EXPECT_EQ(p[20 + i], 0);
  }
  EXPECT_EQ(modem.transmitter().dataSymbolsPerFrame(), 32);
  EXPECT_EQ(modem.transmitter().probeSymbolsPerFrame(), 16);
  // 75 bit/s has no probes: the frame shape and pattern of the previous mode stay.
  modem.setTxMode(kMode75Short);
  EXPECT_EQ(modem.transmitter().dataSymbolsPerFrame(), 32);
  EXPECT_EQ(modem.transmitter().probePattern(), p);
}

}  // namespace
}  // namespace rqvel

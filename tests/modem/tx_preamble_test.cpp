// The synchronisation preamble: segments, per-mode frames and the count-down.
#include <gtest/gtest.h>

#include "support/tx_capture.h"

namespace rqvel {
namespace {

using test::TxCapture;

TEST(PreambleSegments, KnownTribits) {
  ModemTables t;
  const std::vector<int> frameStart = {7, 4, 3, 0, 5, 1, 5, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t.commonTribits[i], frameStart[i]);
  // 2400 BPS SHORT: D1 is channel symbol 6.
  const std::vector<int> d1Start = {7, 4, 7, 4, 1, 5, 5, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t.modeTribits[kMode2400Short][i], d1Start[i]);
  // The final part is channel symbol 0: the scrambling sequence itself.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(t.finalTribits[i], kPreambleScrambling[i]);
}

TEST(PreambleSegments, CountFields) {
  const std::vector<std::pair<int, std::array<int, 3>>> cases = {
      {23, {5, 5, 7}}, {2, {4, 4, 6}}, {1, {4, 4, 5}}, {0, {4, 4, 4}}, {16, {5, 4, 4}}};
  ModemTables t;
  for (const auto& [count, symbols] : cases) {
    EXPECT_EQ(countChannelSymbols(count), symbols) << count;
    for (int k = 0; k < 3; ++k) {
      const auto expected = preambleChannelSymbol(symbols[k]);
      for (int i = 0; i < 32; ++i) ASSERT_EQ(t.countTribits[count][32 * k + i], expected[i]) << count;
    }
  }
}

// Which count each sent frame carries, read back from the tapped symbols; stops at the first
// 480-symbol stretch that is not a preamble frame of the mode.
std::vector<int> sentCounts(const TxCapture& cap, DataRateMode mode) {
  const auto tri = cap.tribits();
  const ModemTables& t = cap.modem->tables();
  std::vector<int> counts;
  for (size_t f = 0;; ++f) {
    const size_t base = 8 + f * kSymbolsPerStep;
    if (base + kSymbolsPerStep > tri.size()) break;
    auto matches = [&](size_t at, const uint8_t* ref, int n) {
      for (int i = 0; i < n; ++i)
        if (tri[base + at + i] != ref[i]) return false;
      return true;
    };
    if (!matches(0, t.commonTribits.data(), 288) || !matches(288, t.modeTribits[mode].data(), 64) ||
        !matches(448, t.finalTribits.data(), 32))
      break;
    int count = -1;
    for (int c = 0; c < kPreambleCounts; ++c)
      if (matches(352, t.countTribits[c].data(), 96)) count = c;
    counts.push_back(count);
  }
  return counts;
}

TEST(Preamble, FramesAndCountDownPerMode) {
  for (DataRateMode mode = 0; mode <= kMode4800Uncoded; ++mode) {
    TxCapture cap(mode);
    ASSERT_TRUE(cap.run(TxVariant::SyncEom, {0x41}));
    const int frames = isLongInterleave(mode) ? 24 : 3;
    EXPECT_EQ(cap.modem->transmitter().preambleFrames(), frames) << modeParams(mode).name;
    const auto counts = sentCounts(cap, mode);
    ASSERT_EQ(static_cast<int>(counts.size()), frames) << modeParams(mode).name;
    for (int i = 0; i < frames; ++i) EXPECT_EQ(counts[i], frames - 1 - i) << modeParams(mode).name;
    // The lead-in is eight zero symbols.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(cap.symbols[i], Complex(0.0f, 0.0f));
  }
}

TEST(Preamble, QueryModesBuildThreeFramesButCarryNoData) {
  for (DataRateMode mode : {kModeQueryShort, kModeQueryLong}) {
    TxCapture cap(mode);
    EXPECT_EQ(cap.modem->transmitter().preambleFrames(), 3);
    EXPECT_FALSE(cap.run(TxVariant::SyncEom, {0x41}));
    EXPECT_TRUE(cap.symbols.empty());
    ASSERT_FALSE(cap.events.empty());
    EXPECT_EQ(cap.events.back().code, EV_TEXT);
    EXPECT_NE(cap.events.back().text.find("carries no data"), std::string::npos);
  }
}

}  // namespace
}  // namespace rqvel

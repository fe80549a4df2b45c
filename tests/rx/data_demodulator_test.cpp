#include "modem/rx/data_demodulator.h"

#include <gtest/gtest.h>

#include "modem/rx/leak_schedule.h"

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "modem/mode_table.h"
#include "modem/tx/transmitter.h"
#include "modem/tx/tx_interleaver.h"

namespace rqvel {
namespace {

struct Rig {
  std::unique_ptr<ModemContext> ctx = std::make_unique<ModemContext>();
  std::unique_ptr<RxShared> shared = std::make_unique<RxShared>();
  std::unique_ptr<DataDemodulator> demod;
  std::vector<float> probeEvents;
  std::vector<std::string> lines;
  Rig() {
    ctx->eventSink = [this](unsigned code, const float* p) {
      if (code == EV_PROBE_FAILS) probeEvents.push_back(*p);
      if (code == EV_TEXT && !isEventSentinel(p)) lines.push_back(eventText(p));
    };
    demod = std::make_unique<DataDemodulator>(*ctx, *shared);
  }
};

TEST(DataDemodulator, ConfigureSetsFrameTypeProbeTableAndLogs) {
  Rig rig;
  rig.demod->configure(kMode2400Short);
  ASSERT_EQ(rig.lines.size(), 1u);
  EXPECT_NE(rig.lines[0].find(": Demod IDLE State\r\n"), std::string::npos);
  EXPECT_EQ(rig.demod->frameType(), DataFrameType::Probe16);
  EXPECT_EQ(rig.demod->miniFramesPerBlock(), 30);
  const auto& probe = rig.demod->probeTable();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(probe[i], kConstellation[kChannelSymbolUnits[6][i % 8]]) << i;       // D1 = 6
    EXPECT_EQ(probe[20 + i], kConstellation[kChannelSymbolUnits[4][i % 8]]) << i;  // D2 = 4
  }
  for (int i = 16; i < 20; ++i) {
    EXPECT_EQ(probe[i], Complex(1, 0));
    EXPECT_EQ(probe[20 + i], Complex(1, 0));
  }
  const struct {
    int mode;
    DataFrameType type;
  } rows[] = {{0, DataFrameType::Walsh75}, {1, DataFrameType::Walsh75},  {2, DataFrameType::Probe20},
              {9, DataFrameType::Probe20}, {10, DataFrameType::Probe16}, {13, DataFrameType::Probe16},
              {14, DataFrameType::None},   {15, DataFrameType::None}};
  for (const auto& r : rows) {
    rig.demod->configure(r.mode);
    EXPECT_EQ(rig.demod->frameType(), r.type) << r.mode;
  }
}

TEST(DataDemodulator, ProbeBoundaryIsBad) {
  const struct {
    Complex q;
    bool good;
  } rows[] = {{{1, 0}, true},   {{1, 0.99f}, true}, {{1, 1}, false},  {{1, -1}, false},
              {{0, 0}, false},  {{-1, 0}, false},   {{0.5f, -0.49f}, true}};
  for (const auto& r : rows) EXPECT_EQ(isGoodProbe(r.q), r.good) << r.q;
}

// With no signal every ordinary probe fails; the D1 and D2 groups at the end of each
// interleaver block produce no event.
TEST(DataDemodulator, ProbeEventsSkipTheD1D2Groups) {
  const struct {
    int mode, blocks, events;
  } rows[] = {{kMode2400Short, 3, 28}, {kMode600Short, 3, 34}, {kMode2400Long, 3, 30}};
  for (const auto& r : rows) {
    Rig rig;
    rig.demod->configure(r.mode);
    rig.demod->resetEqualiser();
    rig.demod->beginData();
    for (int b = 0; b < r.blocks; ++b) rig.demod->demodulateBlock(rig.shared->baseband.data() + 400);
    ASSERT_EQ(static_cast<int>(rig.probeEvents.size()), r.events) << r.mode;
    for (int i = 0; i < r.events; ++i) EXPECT_EQ(rig.probeEvents[i], static_cast<float>(i + 1));
    EXPECT_EQ(rig.demod->miniFrameCounter(), (r.blocks * (r.mode <= kMode1200Long ? 12 : 10)) % rig.demod->miniFramesPerBlock());
  }
}

// A frame that starts at the very beginning of the history is about to drift out of it: the
// walk takes the following frame, already complete one block higher, in the same block and
// stays a block higher from then on. No frame is lost or walked twice.
TEST(DataDemodulator, FrameAtTheStartOfTheHistoryMovesUpABlockWithoutLosingOne) {
  Rig rig;
  rig.demod->configure(kMode2400Short);
  rig.demod->resetEqualiser();
  rig.demod->beginData();
  rig.demod->demodulateBlock(rig.shared->baseband.data());
  EXPECT_EQ(rig.probeEvents.size(), 20u);  // two frames of ten groups
  EXPECT_EQ(rig.demod->timingShift(), kBasebandBlock);
  rig.demod->demodulateBlock(rig.shared->baseband.data());
  EXPECT_EQ(rig.probeEvents.size(), 28u);  // then one frame per block; the D1, D2 groups are silent
  EXPECT_EQ(rig.demod->timingShift(), kBasebandBlock);
  // A frame position outside the history (a caller's own buffer) is walked as it is.
  std::vector<Complex> own(1000, Complex(0, 0));
  rig.demod->demodulateBlock(own.data());
  EXPECT_EQ(rig.probeEvents.size(), 38u);
}

TEST(DataDemodulator, QueryModeWalksNothingButEndsTheBlock) {
  Rig rig;
  rig.demod->configure(kMode2400Short);
  rig.demod->resetEqualiser();
  std::vector<Complex> x(64, Complex(0.2f, 0.1f));
  rig.demod->steps().trainingStep(x.data(), Complex(1, 0));
  ASSERT_NE(rig.demod->steps().equaliser().diagonal()[0], 1.0f);
  rig.demod->configure(kModeQueryShort);
  rig.demod->demodulateBlock(rig.shared->baseband.data());
  EXPECT_TRUE(rig.probeEvents.empty());
  EXPECT_EQ(rig.demod->scramblerIndex(), 0);
  EXPECT_EQ(rig.shared->display1.size(), 0);
}

// With the long memory (a noisy channel) the RLS factorisation carries over from block to
// block, but it restarts after a block that lost lock (noise: half the known symbols wrong),
// and stays finite through a long digital silence, where the leak alone would grow it by 0.7 %
// per symbol (e^134 over 40 blocks).
TEST(DataDemodulator, FactorisationRestartsOnlyWhenLockIsLostOrItRunsAway) {
  Rig rig;
  rig.demod->configure(kMode2400Long);
  rig.demod->resetEqualiser();
  rig.demod->beginData();
  ASSERT_LT(rig.demod->steps().equaliser().leak(), LeakSchedule::kCarryOverBelow);
  std::mt19937 rng(4);
  std::normal_distribution<float> n(0.0f, 0.1f);
  for (auto& z : rig.shared->baseband) z = Complex(n(rng), n(rng));
  rig.demod->demodulateBlock(rig.shared->baseband.data());
  for (float d : rig.demod->steps().equaliser().diagonal()) EXPECT_EQ(d, 1.0f) << "noise: lock lost, restarted";

  for (auto& z : rig.shared->baseband) z = Complex(0.0f, 0.0f);
  for (int b = 0; b < 40; ++b) {
    rig.demod->demodulateBlock(rig.shared->baseband.data());
    for (float d : rig.demod->steps().equaliser().diagonal()) {
      ASSERT_TRUE(std::isfinite(d)) << "block " << b;
      ASSERT_LE(d, Equaliser::kMaxDiagonal * 2.0f) << "block " << b;
    }
  }
  for (const Complex& tap : rig.demod->steps().equaliser().taps())
    EXPECT_TRUE(std::isfinite(tap.real()) && std::isfinite(tap.imag()));
}

// 75 bit/s frames built from the Walsh patterns of a coded block (random bits through the
// transmitter's encoder and interleaver, as a real block: the receiver decides a block again
// with the code's values): every 45th block (75 BPS SHORT) uses the exceptional set; the soft
// values reach the de-interleaver with the pattern's signs.
int walshWalkErrors(unsigned seed) {
  Rig rig;
  const ModemTables& t = rig.ctx->tables;
  rig.demod->configure(kMode75Short);
  rig.demod->beginData();
  std::mt19937 rng(seed);
  Deinterleaver expected;
  expected.configure(kMode75Short);
  const int signs[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
  ModemContext txCtx;
  Transmitter tx(txCtx);
  tx.resetEncoder();
  TxInterleaver interleaver;
  interleaver.setup(kMode75Short);
  while (!interleaver.full()) {
    const auto bits = tx.encode(static_cast<int>(rng() & 1));
    interleaver.load(bits[0]);
    interleaver.load(bits[1]);
  }
  // Patterns 0..3 carry the code bit pairs (0,0), (0,1), (1,1), (1,0).
  const int patternOf[2][2] = {{0, 1}, {3, 2}};
  for (int frame = 0; frame < 3; ++frame) {
    std::vector<Complex> x(1100, Complex(0, 0));
    for (int k = 0; k < 15; ++k) {
      const int block = frame * 15 + k;
      const bool exceptional = block % 45 == 44;
      const int first = interleaver.fetch();
      const int pattern = patternOf[first][interleaver.fetch()];
      const auto& set = exceptional ? t.walshExceptional : t.walshNormal;
      for (int i = 0; i < 32; ++i)
        x[64 * k + 16 + 2 * i] = set[pattern][i] * t.scrambler[(32 * block + i) % kDataScramblerLength];
      expected.write(static_cast<float>(signs[pattern][0]));
      expected.write(static_cast<float>(signs[pattern][1]));
    }
    rig.shared->multipathWeights.fill(0.0f);
    rig.shared->multipathWeights[kWalshLead + 16] = 1.0f;  // the frame's start + 16
    rig.demod->demodulateBlock(x.data());
  }
  EXPECT_EQ(rig.shared->display1.size(), 45);
  Deinterleaver got = rig.demod->decoder().buffer(0);
  EXPECT_TRUE(got.full());
  int wrong = 0;
  for (int i = 0; i < got.size(); ++i) {
    const float g = got.read(), e = expected.read();
    // Clean blocks are sure: log-likelihood ratios of 10 and more (on the decoder's scale).
    wrong += !(g * e > 10.0f / TurboLoop::kSoftToLlr);
  }
  return wrong;
}

// 75 bit/s frames built from the Walsh patterns: every 45th block (75 BPS SHORT) uses the
// exceptional set; the soft values reach the de-interleaver with the pattern's signs, sure. Ten
// random messages, so that a wrong set cannot pass by luck on the one exceptional block.
TEST(DataDemodulator, WalshFrameWalkUsesTheExceptionalSetOnTheLastBlockOfEachInterleaverBlock) {
  for (unsigned seed = 1; seed <= 10; ++seed) EXPECT_EQ(walshWalkErrors(seed), 0) << seed;
}

TEST(DataDemodulator, NothingNonFiniteFromSilenceOrFullScaleNoise) {
  for (float level : {0.0f, 1.0f, 1000.0f}) {
    Rig rig;
    std::vector<int> bytes;
    rig.ctx->byteSink = [&](int b) { bytes.push_back(b); };
    rig.demod->configure(kMode2400Short);
    rig.demod->resetEqualiser();
    std::mt19937 rng(2);
    std::normal_distribution<float> n(0.0f, level);
    for (auto& z : rig.shared->baseband) z = Complex(n(rng), n(rng));
    rig.demod->pretrainOnPreamble(rig.shared->baseband.data(), kMode2400Short, 0);
    rig.demod->beginData();
    for (int b = 0; b < 8; ++b) {
      for (auto& z : rig.shared->baseband) z = Complex(n(rng), n(rng));
      rig.demod->demodulateBlock(rig.shared->baseband.data());
    }
    for (const Complex& tap : rig.demod->steps().equaliser().taps())
      ASSERT_TRUE(std::isfinite(tap.real()) && std::isfinite(tap.imag())) << level;
    EXPECT_TRUE(std::isfinite(rig.demod->steps().softScaler().noise())) << level;
    EXPECT_TRUE(std::isfinite(rig.shared->snr.symbolSnr())) << level;
    for (float e : rig.probeEvents) ASSERT_TRUE(std::isfinite(e));
  }
}

}  // namespace
}  // namespace rqvel

// The modulator: pulse shape, carrier phase, output blocks.
#include <gtest/gtest.h>

#include <cmath>

#include "modem/tx/modulator.h"
#include "support/tx_capture.h"

namespace rqvel {
namespace {

struct ModulatorFixture {
  ModemContext ctx;
  OutputBlockQueue queue;
  Modulator mod{ctx, queue};

  std::vector<float> drain() {
    std::vector<float> out;
    while (float* b = queue.pop()) {
      out.insert(out.end(), b, b + mod.blockSize());
      delete[] b;
    }
    return out;
  }
};

// Carrier phase before sample n, accumulated exactly as the modulator does.
std::vector<float> phases(int n, float step) {
  std::vector<float> p(n);
  float phi = 0.0f;
  for (int i = 0; i < n; ++i) {
    p[i] = phi;
    phi += step;
    if (phi >= kTwoPi) phi -= kTwoPi;
  }
  return p;
}

TEST(Modulator, ImpulseResponseIsThePulseInTimeOrder) {
  for (int carrier : {1800, 1650, 1500}) {
    ModulatorFixture f;
    f.ctx.carrierHz = carrier;
    f.mod.setBlockSize(32);
    f.mod.modulate(Complex(1.0f, 0.0f));
    for (int i = 0; i < 7; ++i) f.mod.modulate(Complex(0.0f, 0.0f));
    const auto y = f.drain();
    ASSERT_EQ(y.size(), 32u);
    const auto phi = phases(32, carrierPhaseStep(carrier));
    for (int n = 0; n < 32; ++n) {
      const int k = 7 - n / 4;  // the symbol sits in delay entry 7, then 6, ... 0
      const float h = kPulseFilter[4 * k + n % 4];
      const float expected = static_cast<float>(std::cos(static_cast<double>(phi[n]))) * h * 0.5f;
      EXPECT_FLOAT_EQ(y[n], expected) << "carrier " << carrier << " sample " << n;
    }
    EXPECT_FLOAT_EQ(y[0], 0.5f * kPulseFilter[28]);  // phase 0 at program start
  }
}

TEST(Modulator, QuadratureSymbolUsesMinusSine) {
  ModulatorFixture f;
  f.mod.setBlockSize(8);
  f.mod.modulate(Complex(0.0f, 1.0f));
  f.mod.modulate(Complex(0.0f, 0.0f));
  const auto y = f.drain();
  const auto phi = phases(8, carrierPhaseStep(1800));
  for (int n = 0; n < 4; ++n)
    EXPECT_FLOAT_EQ(y[n], -static_cast<float>(std::sin(static_cast<double>(phi[n]))) * kPulseFilter[28 + n] * 0.5f);
}

TEST(Modulator, CarrierPhaseRunsOnAndWraps) {
  ModulatorFixture f;
  f.ctx.carrierHz = 2000;  // not a carrier the modem knows: 1800 Hz is used
  f.mod.setBlockSize(1920);
  for (int i = 0; i < 1000; ++i) f.mod.modulate(Complex(0.0f, 0.0f));
  const auto expected = phases(4001, carrierPhaseStep(1800));
  EXPECT_FLOAT_EQ(f.mod.phase(), expected[4000]);
  EXPECT_LT(f.mod.phase(), kTwoPi);
  EXPECT_GE(f.mod.phase(), 0.0f);
}

TEST(Modulator, SteadySymbolGivesHalfAmplitudeCarrier) {
  ModulatorFixture f;
  f.mod.setBlockSize(1920);
  for (int i = 0; i < 480; ++i) f.mod.modulate(kConstellation[3]);
  const auto y = f.drain();
  float peak = 0.0f;
  for (size_t i = 400; i < y.size(); ++i) peak = std::max(peak, std::fabs(y[i]));
  EXPECT_NEAR(peak, 0.5f, 0.01f);
}

TEST(Modulator, FinishBlockPadsWithZerosAndIgnoresAnEmptyBlock) {
  ModulatorFixture f;
  f.mod.setBlockSize(1920);
  f.mod.finishBlock();
  EXPECT_TRUE(f.queue.empty());
  f.mod.modulate(Complex(1.0f, 0.0f));
  f.mod.finishBlock();
  const auto y = f.drain();
  ASSERT_EQ(y.size(), 1920u);
  for (size_t i = 4; i < y.size(); ++i) ASSERT_EQ(y[i], 0.0f);
  EXPECT_EQ(f.mod.fillPosition(), 0);
}

TEST(Modulator, LeadInShiftsBlockBoundariesBy32Samples) {
  // A preamble frame fills exactly one block, but the eight leading zero symbols (32 samples)
  // push every later boundary 32 samples into the frame.
  test::TxCapture cap(kMode2400Short);
  ASSERT_TRUE(cap.run(TxVariant::SyncEom, {0x41}));
  const auto y = cap.samples();
  for (int i = 0; i < 32; ++i) ASSERT_EQ(y[i], 0.0f) << i;
  EXPECT_NE(y[32], 0.0f);
  // Rebuild the first preamble frame alone with a fresh modulator: its samples must appear
  // 32 samples into the transmission, straddling the first block boundary.
  ModulatorFixture f;
  f.mod.setBlockSize(1920);
  for (int i = 0; i < 8; ++i) f.mod.modulate(Complex(0.0f, 0.0f));
  for (int i = 0; i < 480; ++i) f.mod.modulate(cap.modem->transmitter().preamble()[i]);
  f.mod.finishBlock();
  const auto ref = f.drain();
  for (int i = 0; i < 1920 + 32; ++i) ASSERT_FLOAT_EQ(y[i], ref[i]) << i;
}

}  // namespace
}  // namespace rqvel

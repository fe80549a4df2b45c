/*
 * Drives the receiver's front end with synthetic tones and silence and checks the complex baseband
 * that comes out. The cycle is the same in the mixer and gain tests: addSamples fills one block,
 * then processBlock mixes it down with a carrier and a gain mode, and the newest samples are read
 * from kNewestBlockStart to the end of the array. A FrontEnd carries its power estimate from block
 * to block, so runs that are compared with each other start from fresh objects. Splitting of input
 * is checked through two whole Receivers, and phase continuity on FrequencyCorrector alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modem/rx/front_end.h"
#include "modem/rx/receiver.h"

namespace rqvel {
namespace {

// Amplitude is a fraction of full scale and must not exceed 1, or the rounded value no longer fits
// 16 bits. The start index moves the phase as if that many samples had already passed.
std::vector<int16_t> tone(double hz, double amplitude, int n, int start = 0) {
  std::vector<int16_t> out(n);
  for (int i = 0; i < n; ++i)
    out[i] = static_cast<int16_t>(std::lrint(amplitude * 32767.0 * std::cos(2 * M_PI * hz * (i + start) / kSampleRate)));
  return out;
}

TEST(FrontEndSample, ConvertsTwosComplementWithTheNegativeOffset) {
  struct Case {
    int16_t in;
    float out;
  } cases[] = {
      {0, 0.0f},
      {-1, 0.0f},  // 0xFFFF
      {1, 1.0f / 32768.0f},
      {32767, 32767.0f / 32768.0f},
      {-32768, -32767.0f / 32768.0f},  // 0x8000
      {-2, -1.0f / 32768.0f},
  };
  // Negative inputs map to (x + 1) / 32768, so -1 gives 0 and -32768 gives -32767/32768. Exact
  // comparison works because dividing by a power of two loses nothing in a float.
  for (const Case& c : cases) EXPECT_EQ(sampleToFloat(c.in), c.out) << c.in;
}

TEST(FrontEndBlocks, ProcessesOnlyWhenTheBlockIsComplete) {
  FrontEnd fe;
  const auto samples = tone(1900, 0.5, 3000);
  EXPECT_EQ(fe.addSamples(samples.data(), 1000), 1000);
  EXPECT_FALSE(fe.blockFull());
  // A block holds 1920 samples: 1000 are already in, so 920 of the 2000 offered are taken.
  EXPECT_EQ(fe.addSamples(samples.data() + 1000, 2000), 920);  // the surplus stays with the caller
  EXPECT_TRUE(fe.blockFull());
  std::vector<Complex> baseband(2880);
  fe.processBlock(1800, 0, baseband.data());
  EXPECT_EQ(fe.fill(), 0);
}

TEST(FrontEndBlocks, SplitCallsGiveTheSameHistoryAsOneCall) {
  ModemContext ctxA, ctxB;
  Receiver a(ctxA), b(ctxB);
  const auto samples = tone(1950, 0.3, 5 * kSamplesPerStep + 77);
  a.receiveSamples(samples.data(), static_cast<int>(samples.size()));
  // The sizes hit the block edges from several sides: 1 + 1918 stops one sample short of a block,
  // 3 crosses the edge, and 5000 spans two edges. The last size is clipped to the 718 samples that
  // remain of 9677.
  const int sizes[] = {1, 1918, 3, 2000, 5000, 37, 10000};
  size_t pos = 0;
  for (int s : sizes) {
    const int n = static_cast<int>(std::min<size_t>(s, samples.size() - pos));
    b.receiveSamples(samples.data() + pos, n);
    pos += n;
  }
  ASSERT_EQ(pos, samples.size());
  for (int i = 0; i < kBasebandLength; ++i) ASSERT_EQ(a.shared().baseband[i], b.shared().baseband[i]) << i;
}

TEST(FrontEndMixer, ToneAboveTheCarrierBecomesARotatingBasebandTone) {
  FrontEnd fe;
  std::vector<Complex> baseband(kBasebandLength);
  const double offsetHz = 300.0;
  const auto samples = tone(1800 + offsetHz, 0.5, 3 * kSamplesPerStep);
  for (int blk = 0; blk < 3; ++blk) {
    fe.addSamples(samples.data() + blk * kSamplesPerStep, kSamplesPerStep);
    fe.processBlock(1800, 0, baseband.data());
  }
  // A 2100 Hz tone mixed with 1800 Hz leaves 300 Hz, which at 4800 baseband samples/s is about
  // 0.393 radians per sample.
  const double step = 2 * M_PI * offsetHz / 4800.0;
  for (int q = kNewestBlockStart + 20; q < kBasebandLength - 20; ++q) {
    // A real cosine splits into two halves at plus and minus its frequency, and only one lands in
    // the baseband, so amplitude 0.5 becomes 0.25.
    EXPECT_NEAR(std::abs(baseband[q]), 0.25, 0.01) << q;
    // Multiplying by the conjugate of the previous sample gives the phase advance directly, with
    // no unwrapping at plus or minus pi.
    const double dphi = std::arg(baseband[q + 1] * std::conj(baseband[q]));
    EXPECT_NEAR(dphi, step, 0.01) << q;
  }
}

TEST(FrontEndMixer, UnknownCarrierMixesWithThe1800HzStep) {
  FrontEnd a, b;
  std::vector<Complex> ba(kBasebandLength), bb(kBasebandLength);
  const auto samples = tone(1700, 0.4, kSamplesPerStep);
  a.addSamples(samples.data(), kSamplesPerStep);
  b.addSamples(samples.data(), kSamplesPerStep);
  a.processBlock(1800, 0, ba.data());
  b.processBlock(1234, 0, bb.data());
  EXPECT_EQ(ba, bb);
  // 2 pi * 1800 / 9600 = 1.1780972 radians per input sample, the step an unlisted carrier falls
  // back to.
  EXPECT_FLOAT_EQ(carrierPhaseStep(1234), 1.1780972f);
}

// RMS magnitude of the newest block only, so the start-up of earlier blocks does not weigh on the
// level.
double newestLevel(const std::vector<Complex>& baseband) {
  double p = 0;
  for (int q = kNewestBlockStart; q < kBasebandLength; ++q) p += std::norm(baseband[q]);
  return std::sqrt(p / kBasebandBlock);
}

TEST(FrontEndAgc, LevelsDifferentInputsToTheSameOutput) {
  double level[2][2];
  const double amplitudes[2] = {0.05, 0.8};
  for (int agc = 0; agc < 2; ++agc) {
    for (int a = 0; a < 2; ++a) {
      FrontEnd fe;
      std::vector<Complex> baseband(kBasebandLength);
      const auto samples = tone(1900, amplitudes[a], 4 * kSamplesPerStep);
      for (int blk = 0; blk < 4; ++blk) {
        fe.addSamples(samples.data() + blk * kSamplesPerStep, kSamplesPerStep);
        fe.processBlock(1800, agc, baseband.data());
      }
      level[agc][a] = newestLevel(baseband);
    }
  }
  // 0.8 / 0.05 = 16: without gain control the input ratio must pass through unchanged.
  EXPECT_NEAR(level[0][1] / level[0][0], 16.0, 0.1);  // off: raw product
  EXPECT_NEAR(level[1][1] / level[1][0], 1.0, 0.02);   // on: levelled
  EXPECT_NEAR(level[1][0], 0.1 / std::sqrt(2.0), 0.01);
}

// Mode 2 aims at 0.45 times the level of mode 1. The tone runs on unbroken over the switch, so any
// change in the power estimate would come from the mode change itself.
TEST(FrontEndAgc, SwitchingModesChangesOnlyTheTarget) {
  FrontEnd fe;
  std::vector<Complex> baseband(kBasebandLength);
  const auto samples = tone(1900, 0.3, 6 * kSamplesPerStep);
  for (int blk = 0; blk < 3; ++blk) {
    fe.addSamples(samples.data() + blk * kSamplesPerStep, kSamplesPerStep);
    fe.processBlock(1800, 1, baseband.data());
  }
  const float powerBefore = fe.agcPower();
  const double level1 = newestLevel(baseband);
  for (int blk = 3; blk < 6; ++blk) {
    fe.addSamples(samples.data() + blk * kSamplesPerStep, kSamplesPerStep);
    fe.processBlock(1800, 2, baseband.data());
  }
  EXPECT_NEAR(fe.agcPower() / powerBefore, 1.0, 0.01);  // the estimate ran on
  EXPECT_NEAR(newestLevel(baseband) / level1, 0.45, 0.01);
}

// 400 silent blocks are 80 seconds at 9600 samples/s, long enough for a power estimate to sink
// very low. A gain derived from it must not become infinite or NaN, neither in the silence nor
// when a loud tone follows.
TEST(FrontEndAgc, SilenceStaysFinite) {
  FrontEnd fe;
  std::vector<Complex> baseband(kBasebandLength);
  const std::vector<int16_t> silence(kSamplesPerStep * 400, 0);
  for (int blk = 0; blk < 400; ++blk) {
    fe.addSamples(silence.data() + blk * kSamplesPerStep, kSamplesPerStep);
    fe.processBlock(1800, 2, baseband.data());
  }
  const auto samples = tone(1900, 0.9, kSamplesPerStep * 2);
  for (int blk = 0; blk < 2; ++blk) {
    fe.addSamples(samples.data() + blk * kSamplesPerStep, kSamplesPerStep);
    fe.processBlock(1800, 2, baseband.data());
  }
  for (const Complex& z : baseband) ASSERT_TRUE(std::isfinite(z.real()) && std::isfinite(z.imag()));
}

TEST(FrequencyCorrectorTest, RotatesBySampleIndexAndRunsOnAcrossCalls) {
  const float step = 0.05f;
  std::vector<Complex> once(200, Complex(1, 0)), twice(200, Complex(1, 0));
  FrequencyCorrector a, b;
  a.apply(once.data(), step, 200);
  b.apply(twice.data(), step, 77);
  // The second call must continue at 77 * 0.05 = 3.85 radians; restarting at zero would break the
  // match with the single call.
  b.apply(twice.data() + 77, step, 123);
  for (int n = 0; n < 200; ++n) {
    EXPECT_NEAR(std::abs(once[n] - twice[n]), 0.0f, 1e-5f) << n;
    // Both sides are wrapped to plus or minus pi. No index lands within the tolerance of the wrap
    // point: the closest is n = 63, at 3.15 radians, so the two cannot end up on opposite sides.
    EXPECT_NEAR(std::arg(once[n]), std::remainder(n * step, 2 * M_PI), 1e-3) << n;
  }
}

}  // namespace
}  // namespace rqvel

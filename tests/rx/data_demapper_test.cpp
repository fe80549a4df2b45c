#include "modem/rx/demapper.h"

#include <gtest/gtest.h>

#include "modem/tables.h"

namespace rqvel {
namespace {

// Soft-value signs must give back the bits the transmitter mapped onto each point.
TEST(Demapper, SoftSignsInvertTheTransmittersMappings) {
  const Complex s = kConstellation[3];  // any scrambler phasor
  for (int tribit = 0; tribit < 8; ++tribit) {
    const Complex y = 0.01f * kConstellation[kGrayTribit[tribit]] * s;
    const SymbolDecision d = demap(DemapperKind::Psk8, y, s);
    float soft[3];
    ASSERT_EQ(softValues(DemapperKind::Psk8, d, 2.0f, soft), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(soft[i] < 0, ((tribit >> (2 - i)) & 1) == 1) << tribit;
  }
  for (int dibit = 0; dibit < 4; ++dibit) {
    const Complex y = 0.01f * kConstellation[kDibitToQpsk[kGrayDibit[dibit]]] * s;
    const SymbolDecision d = demap(DemapperKind::Qpsk, y, s);
    float soft[3];
    ASSERT_EQ(softValues(DemapperKind::Qpsk, d, 1.0f, soft), 2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(soft[i] < 0, ((dibit >> (1 - i)) & 1) == 1) << dibit;
  }
  for (int bit = 0; bit < 2; ++bit) {
    const Complex y = 0.01f * kConstellation[kBitToBpsk[bit]] * s;
    const SymbolDecision d = demap(DemapperKind::Bpsk, y, s);
    float soft[3];
    ASSERT_EQ(softValues(DemapperKind::Bpsk, d, 1.0f, soft), 1);
    EXPECT_EQ(soft[0] < 0, bit == 1);
  }
}

// Each bit's value is half the gap between the best point with that bit 0 and the best with
// it 1: on point 0 the middle bit (whose nearest flip is 90 degrees away) is the surest.
TEST(Demapper, EachBitGetsItsOwnReliability) {
  const SymbolDecision d = demap(DemapperKind::Psk8, Complex(1, 0), Complex(1, 0));
  float soft[3];
  softValues(DemapperKind::Psk8, d, 2.0f, soft);
  EXPECT_NEAR(soft[0], 2.0f * 0.5f * (1.0f - 0.707f), 1e-5);  // nearest flip: point 7 (100)
  EXPECT_NEAR(soft[1], 2.0f * 0.5f * (1.0f - 0.0f), 1e-5);    // nearest flip: point 2 (011)
  EXPECT_NEAR(soft[2], 2.0f * 0.5f * (1.0f - 0.707f), 1e-5);  // nearest flip: point 1 (001)
  // Halfway between points 0 and 1 only the last bit is in doubt.
  const SymbolDecision h = demap(DemapperKind::Psk8, Complex(0.924f, 0.383f), Complex(1, 0));
  softValues(DemapperKind::Psk8, h, 1.0f, soft);
  EXPECT_GT(soft[0], 0.1f);
  EXPECT_GT(soft[1], 0.1f);
  EXPECT_NEAR(soft[2], 0.0f, 1e-3);
  // QPSK on point 2 (bits 01): both bits equally sure.
  const SymbolDecision q = demap(DemapperKind::Qpsk, Complex(0, 1), Complex(1, 0));
  softValues(DemapperKind::Qpsk, q, 1.0f, soft);
  EXPECT_NEAR(soft[0], 0.5f, 1e-5);
  EXPECT_NEAR(soft[1], -0.5f, 1e-5);
  // BPSK keeps the projection itself.
  const SymbolDecision b = demap(DemapperKind::Bpsk, Complex(-0.3f, 0.9f), Complex(1, 0));
  softValues(DemapperKind::Bpsk, b, 1.0f, soft);
  EXPECT_NEAR(soft[0], -0.3f, 1e-6);
}

TEST(Demapper, ReferenceIsTheScaledScrambledPointAndErrorItsDistance) {
  const Complex s = kConstellation[5];
  const Complex y = Complex(0.004f, 0.011f) * s;  // de-scrambled near point 2 (0, 1)
  const SymbolDecision d = demap(DemapperKind::Psk8, y, s);
  EXPECT_EQ(d.point, 2);
  EXPECT_EQ(d.value, 3);
  const Complex r = 0.01f * kConstellation[2] * s;
  EXPECT_NEAR(std::abs(d.r - r), 0.0f, 1e-7);
  EXPECT_NEAR(std::abs(d.e - (r - y)), 0.0f, 1e-7);
  // BPSK only knows points 0 and 4: the same output decides 0 (projection 0.004).
  const SymbolDecision b = demap(DemapperKind::Bpsk, y, s);
  EXPECT_EQ(b.point, 0);
  EXPECT_NEAR(b.projection, 0.004f, 1e-5);
}

TEST(Demapper, OutputAtTheOriginDecidesPointZeroWithZeroSoftValues) {
  for (DemapperKind k : {DemapperKind::Bpsk, DemapperKind::Qpsk, DemapperKind::Psk8}) {
    const SymbolDecision d = demap(k, Complex(0, 0), kConstellation[1]);
    EXPECT_EQ(d.point, 0);
    float soft[3];
    const int n = softValues(k, d, 5.0f, soft);
    for (int i = 0; i < n; ++i) EXPECT_EQ(soft[i], 0.0f);
  }
}

TEST(Demapper, EqualProjectionsKeepTheEarlierCandidate) {
  // Exactly between points 0 and 2 for QPSK: 0 wins; between 4 and 6: 4 wins.
  EXPECT_EQ(demap(DemapperKind::Qpsk, Complex(1, 1), Complex(1, 0)).point, 0);
  EXPECT_EQ(demap(DemapperKind::Qpsk, Complex(-1, -1), Complex(1, 0)).point, 4);
}

}  // namespace
}  // namespace rqvel

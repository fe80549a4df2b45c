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
    EXPECT_NEAR(std::abs(soft[0]), 2.0f * 0.01f * std::norm(kConstellation[kGrayTribit[tribit]]), 1e-4);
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

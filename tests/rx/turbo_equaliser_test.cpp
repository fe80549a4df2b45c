// The turbo walk of one data frame, on a synthetic frame through a fixed two-path channel.
#include "modem/rx/turbo_equaliser.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "modem/tables.h"

namespace rqvel {
namespace {

constexpr int S = kChannelSpan;
constexpr int kGroups = 10, kData = 32, kProbe = 16, kSymbols = kGroups * (kData + kProbe);
constexpr int kBits = 3;

// A 2400 bit/s frame: random 8-PSK data with random scrambler phasors, random probes, and the
// symbols either side of it, through a channel with an echo as strong as the main path.
struct Fixture {
  EstimateFrame frame;
  std::vector<Complex> sent;  // symbols -S .. kSymbols + S - 1, at [k + S]
  std::vector<int> bits;      // each data symbol's bits, most significant first
  ChannelTaps h{};
};

std::unique_ptr<Fixture> makeFrame(float noise, uint32_t seed) {
  auto f = std::make_unique<Fixture>();
  std::mt19937 rng(seed);
  std::normal_distribution<float> gauss(0.0f, std::sqrt(noise / 2.0f));
  f->h[20] = Complex(0.7f, 0.0f);
  f->h[21] = Complex(0.3f, 0.1f);
  f->h[19] = Complex(0.2f, -0.1f);
  f->h[32] = Complex(0.0f, 0.6f);
  f->h[33] = Complex(0.2f, 0.2f);
  EstimateFrame& e = f->frame;
  e.groups = kGroups, e.data = kData, e.probe = kProbe, e.kind = DemapperKind::Psk8;
  e.noise = noise;
  e.centroid = 12.0f;
  const PointSet& set = pointSet(DemapperKind::Psk8);
  f->sent.resize(kSymbols + 2 * S);
  for (int k = -S; k < kSymbols + S; ++k) {
    const Complex point = kConstellation[rng() % 8];
    if (k < 0 || k >= kSymbols) {
      f->sent[k + S] = point;
      continue;
    }
    const bool known = k % (kData + kProbe) >= kData;
    e.known[k] = known;
    if (known) {
      e.value[k] = point;
      f->sent[k + S] = point;
      continue;
    }
    const int p = static_cast<int>(rng() % 8);
    e.value[k] = point;  // the scrambler phasor
    f->sent[k + S] = kConstellation[set.points[p]] * point;
    for (int i = 0; i < kBits; ++i) f->bits.push_back((set.values[p] >> (kBits - 1 - i)) & 1);
  }
  for (int k = -S; k < kSymbols + S; ++k)
    for (int i = 0; i < kChannelTaps; ++i) {
      const int at = 2 * k + i;
      if (at >= 0 && at < static_cast<int>(e.samples.size())) e.samples[at] += f->h[i] * f->sent[k + S];
    }
  for (Complex& x : e.samples) x += Complex(gauss(rng), gauss(rng));
  for (int j = 0; j < S; ++j) e.before[j] = f->sent[j];
  e.previous = {f->h, -10.0f};
  for (int g = 0; g < kGroups; ++g) e.estimates[g] = {f->h, g * 48.0f + 40.0f};
  for (int i = 0; i < kChannelTaps; ++i) e.precision[i] = noise / std::max(std::norm(f->h[i]), 1e-4f);
  return f;
}

struct Walked {
  std::vector<float> llr;
  int errors = 0;
};

// The frame walked with the same value on every data bit for prior and a-posteriori: `sure`
// times +1 or -1 by the bit sent (0: no knowledge).
Walked walk(const Fixture& f, float sure) {
  std::vector<float> prior(f.bits.size());
  for (size_t i = 0; i < prior.size(); ++i) prior[i] = f.bits[i] ? -sure : sure;
  std::vector<Complex> before(f.sent.begin(), f.sent.begin() + S), after(f.sent.end() - S, f.sent.end());
  std::vector<float> known(S, 0.0f);
  Walked w;
  w.llr.resize(f.bits.size());
  std::vector<Complex> tailMean(S);
  std::vector<float> tailDoubt(S);
  auto equaliser = std::make_unique<TurboEqualiser>();
  equaliser->walk(f.frame, prior.data(), prior.data(), before.data(), known.data(), after.data(), known.data(),
                  w.llr.data(), tailMean.data(), tailDoubt.data());
  for (size_t i = 0; i < f.bits.size(); ++i) w.errors += (w.llr[i] < 0.0f) != (f.bits[i] == 1);
  return w;
}

// Bit errors of a receiver that knows the channel and every other symbol: the matched filter
// on what is left of the symbol's own response, decided on the nearest point.
int matchedFilterBoundErrors(const Fixture& f) {
  const PointSet& set = pointSet(DemapperKind::Psk8);
  float energy = 0.0f;
  for (const Complex& t : f.h) energy += std::norm(t);
  int errors = 0, d = 0;
  for (int k = 0; k < kSymbols; ++k) {
    if (f.frame.known[k]) continue;
    Complex z(0.0f, 0.0f);
    for (int i = 0; i < kChannelTaps; ++i) {
      Complex r = f.frame.samples[2 * k + i];
      for (int j = -S + 1; j < S; ++j) {
        const int tap = i - 2 * j;
        if (j != 0 && tap >= 0 && tap < kChannelTaps) r -= f.h[tap] * f.sent[k + j + S];
      }
      z += std::conj(f.h[i]) * r;
    }
    const Complex v = z / energy * std::conj(f.frame.value[k]);
    int best = 0;
    for (int p = 1; p < 8; ++p)
      if (std::norm(v - kConstellation[set.points[p]]) < std::norm(v - kConstellation[set.points[best]])) best = p;
    for (int i = 0; i < kBits; ++i) errors += ((set.values[best] >> (kBits - 1 - i)) & 1) != f.bits[kBits * d + i];
    ++d;
  }
  return errors;
}

// With nothing known of the data the walk is a DFE; sure and right priors take each symbol's
// neighbours out, echo and all, and leave it the noise: as few errors as a receiver that knows
// every other symbol and the channel, and surer values. (A wrong bit order of the priors against
// the transmitter's mapping would cancel wrong symbols and add errors.)
TEST(TurboEqualiser, SurePriorsTakeTheNeighboursOut) {
  const auto f = makeFrame(0.1f, 3);
  const Walked blind = walk(*f, 0.0f);
  const Walked told = walk(*f, 12.0f);
  const int bound = matchedFilterBoundErrors(*f);
  EXPECT_GT(blind.errors, 2 * bound) << "the fixture must leave the plain DFE work to do";
  EXPECT_LE(told.errors, bound + bound / 3 + 2) << "bound " << bound;
  double blindSize = 0.0, toldSize = 0.0;
  for (size_t i = 0; i < told.llr.size(); ++i) blindSize += std::abs(blind.llr[i]), toldSize += std::abs(told.llr[i]);
  EXPECT_GT(toldSize, 1.2 * blindSize);
}

// The symbols' expected values follow the bits' values: sure bits give the point they name
// (the demapper's Gray mapping, scrambler applied) with no doubt; no knowledge gives 0 and full
// doubt.
TEST(TurboEqualiser, ExpectedSymbolFollowsTheBitsValues) {
  const PointSet& set = pointSet(DemapperKind::Psk8);
  const Complex scrambler = kConstellation[3];
  for (int p = 0; p < 8; ++p) {
    float llr[3];
    for (int i = 0; i < 3; ++i) llr[i] = ((set.values[p] >> (2 - i)) & 1) ? -30.0f : 30.0f;
    Complex mean;
    float doubt;
    TurboEqualiser::expectSymbol(DemapperKind::Psk8, scrambler, llr, mean, doubt);
    EXPECT_LT(std::abs(mean - kConstellation[set.points[p]] * scrambler), 1e-3f) << p;
    EXPECT_LT(doubt, 1e-3f) << p;
  }
  const float none[3] = {0.0f, 0.0f, 0.0f};
  Complex mean;
  float doubt;
  TurboEqualiser::expectSymbol(DemapperKind::Qpsk, scrambler, none, mean, doubt);
  EXPECT_LT(std::abs(mean), 1e-6f);
  EXPECT_NEAR(doubt, 1.0f, 1e-6f);
}

}  // namespace
}  // namespace rqvel

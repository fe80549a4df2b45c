// The channel fits and the DFE designs are most of the receiver's work; their loops only
// vectorise at -O3, and a complex product checks for NaN and calls a library routine unless
// the range is limited (the inputs are finite; the results for them the same).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3", "cx-limited-range")
#endif
#include "channel_estimator.h"

#include <algorithm>

#include "hermitian_solver.h"

namespace rqvel {

namespace {

constexpr int S = kChannelSpan;
using Gram = std::array<std::array<Complex, S>, S>;
using Correlations = std::array<std::array<Complex, S>, 2>;

// Gram matrix G[a][b] = sum over m of conj(s[m-a]) s[m-b] (lower triangle) and each phase's
// correlations c[p][a] = sum over m of conj(s[m-a]) r[2m+p]. The sums run over the lags in the
// inner loop, so that it vectorises; each still adds its terms in time order. G's first column
// directly, the rest by sliding the window one symbol.
void correlate(const Complex* r, const Complex* s, int first, int end, Gram& g, Correlations& c) {
  std::array<Complex, S> g0{};
  c = Correlations{};
  for (int m = first; m < end; ++m) {
    const Complex now = s[m], r0 = r[2 * m], r1 = r[2 * m + 1];
    for (int a = 0; a < S; ++a) {
      const Complex past = std::conj(s[m - a]);
      g0[a] += past * now;
      c[0][a] += past * r0;
      c[1][a] += past * r1;
    }
  }
  for (int a = 0; a < S; ++a) g[a][0] = g0[a];
  for (int b = 1; b < S; ++b)
    for (int a = b; a < S; ++a)
      g[a][b] = g[a - 1][b - 1] + std::conj(s[first - a]) * s[first - b] - std::conj(s[end - a]) * s[end - b];
}

}  // namespace

TapPowerMeasure measureTapPowers(const Complex* r, const Complex* s, int first, int end, float noise) {
  TapPowerMeasure measure;
  const int n = end - first;
  if (n <= S) return measure;
  Gram g;
  Correlations c;
  correlate(r, s, first, end, g, c);
  HermitianSolver<S> solver;
  float trace = 0.0f;
  for (int a = 0; a < S; ++a) trace += g[a][a].real();
  for (int a = 0; a < S; ++a) {
    for (int b = 0; b <= a; ++b) solver.at(a, b) = g[a][b];
    solver.at(a, a) += 1e-6f * trace;
  }
  if (!solver.factor(S)) return measure;
  // Each least-squares tap carries noise times its diagonal entry of the inverse Gram matrix
  // (about 1 / (n - S) for n independent symbols of unit power; more where doubtful decisions
  // were fitted as small expected values).
  std::array<float, S> spread;
  solver.inverseDiagonal(spread.data());
  for (int p = 0; p < 2; ++p) {
    std::array<Complex, S> taps;
    solver.solve(c[p].data(), taps.data());
    for (int a = 0; a < S; ++a) measure.power[2 * a + p] = std::norm(taps[a]) - noise * spread[a];
  }
  for (int a = 0; a < S; ++a) measure.bias += noise * spread[a];
  measure.bias /= static_cast<float>(S);
  return measure;
}

ChannelFit fitChannel(const Complex* r, const Complex* s, int first, int end, const TapPowers& precision) {
  ChannelFit fit;
  if (end <= first) return fit;
  Gram g;
  Correlations c;
  correlate(r, s, first, end, g, c);
  for (int p = 0; p < 2; ++p) {
    HermitianSolver<S> solver;
    for (int a = 0; a < S; ++a) {
      for (int b = 0; b <= a; ++b) solver.at(a, b) = g[a][b];
      solver.at(a, a) += precision[2 * a + p];
    }
    if (!solver.factor(S)) continue;
    std::array<Complex, S> taps;
    solver.solve(c[p].data(), taps.data());
    for (int a = 0; a < S; ++a) fit.h[2 * a + p] = taps[a];
  }
  // The residual, predicted a block of samples at a time (each prediction summed in tap order).
  constexpr int kBlock = 64;
  for (int m0 = first; m0 < end; m0 += kBlock) {
    const int count = std::min(kBlock, end - m0);
    std::array<std::array<Complex, kBlock>, 2> predicted{};
    for (int j = 0; j < S; ++j) {
      const Complex h0 = fit.h[2 * j], h1 = fit.h[2 * j + 1];
      const Complex* from = s + m0 - j;
      for (int m = 0; m < count; ++m) {
        predicted[0][m] += h0 * from[m];
        predicted[1][m] += h1 * from[m];
      }
    }
    for (int m = 0; m < count; ++m)
      for (int p = 0; p < 2; ++p) fit.residual += std::norm(r[2 * (m0 + m) + p] - predicted[p][m]);
  }
  fit.observations = 2 * (end - first);
  return fit;
}

Complex predictSample(const ChannelTaps& h, const Complex* s, int m, int p) {
  Complex sum(0.0f, 0.0f);
  for (int j = 0; j < kChannelSpan; ++j) sum += h[2 * j + p] * s[m - j];
  return sum;
}

}  // namespace rqvel

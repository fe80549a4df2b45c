// The channel fits and the DFE designs are most of the receiver's work; their loops only
// vectorise at -O3, and a complex product checks for NaN and calls a library routine unless
// the range is limited (the inputs are finite; the results for them the same).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3", "cx-limited-range")
#endif
#include "channel_estimator.h"

#include "hermitian_solver.h"

namespace rqvel {

ChannelFit fitChannel(const Complex* r, const Complex* s, int first, int end, const TapPowers& precision) {
  constexpr int S = kChannelSpan;
  ChannelFit fit;
  if (end <= first) return fit;
  // Gram matrix G[a][b] = sum over m of conj(s[m-a]) s[m-b]: the first column directly, the
  // rest by sliding the window one symbol.
  std::array<std::array<Complex, S>, S> g;
  for (int a = 0; a < S; ++a) {
    Complex sum(0.0f, 0.0f);
    for (int m = first; m < end; ++m) sum += std::conj(s[m - a]) * s[m];
    g[a][0] = sum;
  }
  for (int b = 1; b < S; ++b)
    for (int a = b; a < S; ++a)
      g[a][b] = g[a - 1][b - 1] + std::conj(s[first - a]) * s[first - b] - std::conj(s[end - a]) * s[end - b];
  for (int p = 0; p < 2; ++p) {
    HermitianSolver<S> solver;
    std::array<Complex, S> c;
    for (int a = 0; a < S; ++a) {
      for (int b = 0; b <= a; ++b) solver.at(a, b) = g[a][b];
      solver.at(a, a) += precision[2 * a + p];
      Complex sum(0.0f, 0.0f);
      for (int m = first; m < end; ++m) sum += std::conj(s[m - a]) * r[2 * m + p];
      c[a] = sum;
    }
    if (!solver.factor(S)) continue;
    std::array<Complex, S> taps;
    solver.solve(c.data(), taps.data());
    for (int a = 0; a < S; ++a) fit.h[2 * a + p] = taps[a];
  }
  for (int m = first; m < end; ++m)
    for (int p = 0; p < 2; ++p) fit.residual += std::norm(r[2 * m + p] - predictSample(fit.h, s, m, p));
  fit.observations = 2 * (end - first);
  return fit;
}

Complex predictSample(const ChannelTaps& h, const Complex* s, int m, int p) {
  Complex sum(0.0f, 0.0f);
  for (int j = 0; j < kChannelSpan; ++j) sum += h[2 * j + p] * s[m - j];
  return sum;
}

}  // namespace rqvel

// The channel fits and the DFE designs are most of the receiver's work; their loops only
// vectorise at -O3, and a complex product checks for NaN and calls a library routine unless
// the range is limited (the inputs are finite; the results for them the same).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3", "cx-limited-range")
#endif
#include "mmse_dfe.h"

#include <algorithm>

#include "hermitian_solver.h"

namespace rqvel {

MmseDfe designMmseDfe(const ChannelTaps& h, float noise) {
  constexpr int N = kChannelTaps, S = kChannelSpan;
  MmseDfe dfe;
  // G[a][b] = c_a^H c_b, c_d[i] = h[i - 2d]: for a >= b and u = a - b the sum over j of
  // conj(h[j]) h[j + 2u] for j from 0 to N - 1 - 2a. One running sum for each u, all of them
  // taken a pair of taps further at a time; after taps 2q and 2q + 1 they hold row S - 1 - q.
  HermitianSolver<S> solver;
  std::array<Complex, S> sum{};
  for (int q = 0; q < S; ++q) {
    const int a = S - 1 - q;
    const Complex even = std::conj(h[2 * q]), odd = std::conj(h[2 * q + 1]);
    for (int u = 0; u <= a; ++u) {
      sum[u] += even * h[2 * q + 2 * u];
      sum[u] += odd * h[2 * q + 1 + 2 * u];
    }
    for (int u = 0; u <= a; ++u) solver.at(a, a - u) = sum[u];
  }
  // The estimate's own error counts as noise too: designed for the measured noise alone, the
  // filter leans hard on the faint parts of the channel's spectrum, where the estimate is least
  // exact.
  float power = 0.0f;
  for (const Complex& t : h) power += std::norm(t);
  const float floor = std::max({noise, kEstimateError * power, 1e-12f});
  for (int a = 0; a < S; ++a) solver.at(a, a) += floor;
  if (!solver.factor(S)) return dfe;
  std::array<Complex, S> unit{}, y;
  unit[0] = Complex(1.0f, 0.0f);
  solver.solve(unit.data(), y.data());
  // f = C y and the feedback taps, summed over the inner loops' outer index so that the inner
  // ones run over independent sums and vectorise (each sum still in the same order).
  ChannelTaps f{};
  for (int d = 0; d < S; ++d)
    for (int i = 2 * d; i < N; ++i) f[i] += h[i - 2 * d] * y[d];
  float g = 0.0f;
  for (int i = 0; i < N; ++i) {
    dfe.forward[i] = std::conj(f[i]);
    g += (std::conj(h[i]) * f[i]).real();
  }
  std::array<Complex, S - 1> b{};
  for (int i = 0; i + 2 < N; ++i) {
    const Complex w = dfe.forward[i];
    for (int j = 1; i + 2 * j < N; ++j) b[j - 1] += w * h[i + 2 * j];
  }
  dfe.feedback = b;
  dfe.gain = g;
  return dfe;
}

}  // namespace rqvel

// The channel fits and the DFE designs are most of the receiver's work; their loops only
// vectorise at -O3.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif
#include "mmse_dfe.h"

#include <algorithm>

#include "hermitian_solver.h"

namespace rqvel {
namespace {

// Adds doubt * sum over d >= 1 of h[i + 2d] conj(h[l + 2d]) (the earlier symbols' parts in the
// window): along each diagonal i - l, a sum run from the window's end in steps of two.
template <typename Solver>
void addPastSymbols(const ChannelTaps& h, float doubt, Solver& solver) {
  constexpr int N = kChannelTaps;
  for (int diagonal = 0; diagonal < N; ++diagonal)
    for (int phase = 0; phase < 2; ++phase) {
      Complex sum(0.0f, 0.0f);
      for (int i = N - 1 - phase; i - diagonal >= 0; i -= 2) {
        if (i + 2 < N) sum += h[i + 2] * std::conj(h[i - diagonal + 2]);
        solver.at(i, i - diagonal) += doubt * sum;
      }
    }
}

}  // namespace

MmseDfe designMmseDfe(const ChannelTaps& h, float noise, float pastDoubt) {
  constexpr int N = kChannelTaps;
  MmseDfe dfe;
  // R[i][l] = sum over d >= 0 of h[i - 2d] conj(h[l - 2d]) = h[i] conj(h[l]) + R[i-2][l-2].
  HermitianSolver<N> solver;
  for (int i = 0; i < N; ++i) {
    for (int l = 0; l <= i; ++l) {
      Complex v = h[i] * std::conj(h[l]);
      if (l >= 2) v += solver.at(i - 2, l - 2);
      solver.at(i, l) = v;
    }
  }
  // The noise term goes on after the recursion has used the plain products. The estimate's own
  // error counts as noise too: designed for the measured noise alone, the filter leans hard on
  // the faint parts of the channel's spectrum, where the estimate is least exact.
  float power = 0.0f;
  for (const Complex& t : h) power += std::norm(t);
  const float floor = std::max({noise, kEstimateError * power, 1e-12f});
  // A doubt that adds less than a tenth of the noise already assumed changes nothing (and the
  // clean channel, the common case, is spared its cost).
  const float doubt = std::min(pastDoubt, 1.0f);
  if (doubt * power > 0.1f * floor) addPastSymbols(h, doubt, solver);
  for (int i = 0; i < N; ++i) solver.at(i, i) += floor;
  if (!solver.factor(N)) return dfe;
  ChannelTaps f;
  solver.solve(h.data(), f.data());
  float g = 0.0f;
  for (int i = 0; i < N; ++i) {
    dfe.forward[i] = std::conj(f[i]);
    g += (std::conj(h[i]) * f[i]).real();
  }
  for (int j = 1; j < kChannelSpan; ++j) {
    Complex b(0.0f, 0.0f);
    for (int i = 0; i + 2 * j < N; ++i) b += dfe.forward[i] * h[i + 2 * j];
    dfe.feedback[j - 1] = b;
  }
  dfe.gain = g;
  return dfe;
}

}  // namespace rqvel

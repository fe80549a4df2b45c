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
namespace {

constexpr int N = kChannelTaps, S = kChannelSpan;
// The exact design for the feedback's doubt only where the doubt adds more than the noise
// already assumed; below that its shape matters little and the white-noise one serves (4800 BPS
// UNCODED on 2 ms / 0.5 Hz at 25 dB, 8 Mbit: 3702 arrived bit errors with either threshold, 4109
// from three times the noise; in white noise at 10 dB 155 instead of 113 times real time).
constexpr float kExactDoubtAbove = 1.0f;

// Adds doubt * sum over d >= 1 of h[i + 2d] conj(h[l + 2d]) (the earlier symbols' parts in the
// window): along each diagonal i - l, a sum run from the window's end in steps of two.
template <typename Solver>
void addPastSymbols(const ChannelTaps& h, float doubt, Solver& solver) {
  for (int diagonal = 0; diagonal < N; ++diagonal)
    for (int phase = 0; phase < 2; ++phase) {
      Complex sum(0.0f, 0.0f);
      for (int i = N - 1 - phase; i - diagonal >= 0; i -= 2) {
        if (i + 2 < N) sum += h[i + 2] * std::conj(h[i - diagonal + 2]);
        solver.at(i, i - diagonal) += doubt * sum;
      }
    }
}

// f = (C W C^H + floor I)^-1 c_0, W the later symbols' weights (1 for the symbol itself),
// through the identity (C W C^H + floor I)^-1 C W^(1/2) = C W^(1/2) (W^(1/2) C^H C W^(1/2) +
// floor I)^-1: f = C W^(1/2) y with (W^(1/2) C^H C W^(1/2) + floor I) y = e_0, a system over the
// S later symbols instead of the N samples. G[a][b] = c_a^H c_b, c_d[i] = h[i - 2d]: for a >= b
// and u = a - b the sum over j of conj(h[j]) h[j + 2u] for j from 0 to N - 1 - 2a. One running
// sum for each u, all of them taken a pair of taps further at a time; after taps 2q and 2q + 1
// they hold row S - 1 - q.
bool feedForward(const ChannelTaps& h, float floor, float future, ChannelTaps& f) {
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
  const float root = std::sqrt(future);
  if (future != 1.0f) {
    for (int a = 1; a < S; ++a) {
      solver.at(a, 0) *= root;
      for (int b = 1; b <= a; ++b) solver.at(a, b) *= future;
    }
  }
  for (int a = 0; a < S; ++a) solver.at(a, a) += floor;
  if (!solver.factor(S)) return false;
  std::array<Complex, S> unit{}, y;
  unit[0] = Complex(1.0f, 0.0f);
  solver.solve(unit.data(), y.data());
  for (int d = 1; d < S; ++d) y[d] *= root;
  // Summed over the inner loop's outer index so that the inner one runs over independent sums
  // and vectorises (each sum still in the same order).
  f.fill(Complex(0.0f, 0.0f));
  for (int d = 0; d < S; ++d)
    for (int i = 2 * d; i < N; ++i) f[i] += h[i - 2 * d] * y[d];
  return true;
}

// The same with what the feedback leaves of the earlier symbols as interference: that adds
// their columns too, so the system is solved over the window's N samples.
bool feedForwardWithDoubt(const ChannelTaps& h, float floor, float doubt, float future, ChannelTaps& f) {
  // R[i][l] = sum over d >= 0 of h[i - 2d] conj(h[l - 2d]) = h[i] conj(h[l]) + R[i-2][l-2].
  HermitianSolver<N> solver;
  for (int i = 0; i < N; ++i) {
    for (int l = 0; l <= i; ++l) {
      Complex v = h[i] * std::conj(h[l]);
      if (l >= 2) v += solver.at(i - 2, l - 2);
      solver.at(i, l) = v;
    }
  }
  // The later symbols (d >= 1) weighed by what is still unknown of them.
  if (future != 1.0f)
    for (int i = 0; i < N; ++i)
      for (int l = 0; l <= i; ++l) solver.at(i, l) = future * solver.at(i, l) + (1.0f - future) * h[i] * std::conj(h[l]);
  addPastSymbols(h, doubt, solver);
  for (int i = 0; i < N; ++i) solver.at(i, i) += floor;
  if (!solver.factorByColumns(N)) return false;
  solver.solve(h.data(), f.data());
  return true;
}

}  // namespace

MmseDfe designMmseDfe(const ChannelTaps& h, float noise, float pastDoubt, float futureDoubt, bool exactDoubt) {
  MmseDfe dfe;
  // The estimate's own error counts as noise too: designed for the measured noise alone, the
  // filter leans hard on the faint parts of the channel's spectrum, where the estimate is least
  // exact.
  const float power = tapPower(h);
  const float floor = std::max({noise, kEstimateError * power, 1e-12f});
  // A doubt that adds less than a tenth of the noise already assumed changes nothing (and the
  // clean channel, the common case, is spared its cost).
  const float doubt = std::min(pastDoubt, 1.0f);
  const float future = std::clamp(futureDoubt, 0.0f, 1.0f);
  ChannelTaps f;
  bool designed;
  if (!(doubt * power > 0.1f * floor)) {
    designed = feedForward(h, floor, future, f);
  } else if (exactDoubt && doubt * power > kExactDoubtAbove * floor) {
    designed = feedForwardWithDoubt(h, floor, doubt, future, f);
  } else {
    // Tap t of the response is the tail of floor(t / 2) earlier symbols in the window.
    float tails = 0.0f;
    for (int i = 0; i < N; ++i) tails += std::norm(h[i]) * static_cast<float>(i / 2);
    designed = feedForward(h, floor + doubt * tails / N, future, f);
  }
  if (!designed) return dfe;
  float g = 0.0f, fp = 0.0f;
  for (int i = 0; i < N; ++i) {
    dfe.forward[i] = std::conj(f[i]);
    g += (std::conj(h[i]) * f[i]).real();
    fp += std::norm(f[i]);
  }
  std::array<Complex, S - 1> b{};
  for (int i = 0; i + 2 < N; ++i) {
    const Complex w = dfe.forward[i];
    for (int j = 1; i + 2 * j < N; ++j) b[j - 1] += w * h[i + 2 * j];
  }
  dfe.feedback = b;
  if (future < 1.0f) {
    // ahead[d - 1] = f^H c_d, c_d[i] = h[i - 2d].
    std::array<Complex, S - 1> a{};
    for (int i = 2; i < N; ++i) {
      const Complex w = dfe.forward[i];
      for (int d = 1; i - 2 * d >= 0; ++d) a[d - 1] += w * h[i - 2 * d];
    }
    dfe.ahead = a;
  }
  dfe.gain = g;
  dfe.forwardPower = fp;
  dfe.floor = floor;
  return dfe;
}

}  // namespace rqvel

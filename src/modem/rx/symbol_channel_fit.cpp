#include "symbol_channel_fit.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace rqvel {
namespace {

using Cd = std::complex<double>;

}  // namespace

double ChannelFitSums::ratio() const {
  if (rows == 0 || freedom <= 0) return -1.0;
  const double noise = residual / freedom;
  if (!(noise > 0.0)) return fitted > 0.0 ? 1e12 : -1.0;
  const double signal = (fitted - (rows - freedom) * noise) / rows;
  return std::max(signal, 0.0) / noise;
}

// Each piece's Gram matrix of the symbols, entry (k1, k2) the sum over its rows i of
// conj(s[i - d1]) s[i - d2] (d = k - kFitReach), is a difference of one running sum per lag
// d1 - d2: a few thousand products instead of one per row and entry.
ChannelFitSums SymbolChannelFit::fit(const Complex* y, const Complex* s, int n, int pieces) {
  n = std::min(n, kMaxFitSymbols);
  pieces = std::clamp(pieces, 1, kMaxFitPieces);
  pieces_ = pieces;
  pieceRows_ = (n - 2 * kFitReach) / pieces;
  factored_.fill(false);
  if (pieceRows_ <= kFitTaps) return {};
  std::array<Cd, kMaxFitSymbols + 1> running;
  for (int lag = 0; lag < kFitTaps; ++lag) {
    running[0] = 0.0;
    for (int j = 0; j < n; ++j)
      running[j + 1] = running[j] + (j + lag < n ? std::conj(Cd(s[j])) * Cd(s[j + lag]) : Cd(0.0));
    for (int p = 0; p < pieces; ++p) {
      const int first = kFitReach + p * pieceRows_, end = first + pieceRows_;
      for (int k2 = 0; k2 + lag < kFitTaps; ++k2) {
        const int d1 = k2 + lag - kFitReach;
        const Cd sum = running[end - d1] - running[first - d1];
        solvers_[p].at(k2 + lag, k2) = Complex(static_cast<float>(sum.real()), static_cast<float>(sum.imag()));
      }
    }
  }
  for (int p = 0; p < pieces; ++p) factored_[p] = solvers_[p].factor(kFitTaps);

  ChannelFitSums best = fitPieces(y, s, 0.0);
  Complex turn(0.0f, 0.0f);
  for (int p = 0; p + 1 < pieces; ++p)
    if (factored_[p] && factored_[p + 1])
      for (int k = 0; k < kFitTaps; ++k) turn += taps_[p + 1][k] * std::conj(taps_[p][k]);
  if (std::norm(turn) > 0.0f) {
    const ChannelFitSums turned = fitPieces(y, s, std::arg(std::complex<double>(turn)) / pieceRows_);
    if (turned.residual < best.residual) best = turned;
  }
  return best;
}

ChannelFitSums SymbolChannelFit::fitPieces(const Complex* y, const Complex* s, double turn) {
  ChannelFitSums sums;
  for (int p = 0; p < pieces_; ++p) {
    if (!factored_[p]) continue;
    const int first = kFitReach + p * pieceRows_;
    std::array<Cd, kFitTaps> b{};
    double energy = 0.0;
    for (int i = first; i < first + pieceRows_; ++i) {
      const Cd v = turn != 0.0 ? Cd(y[i]) * std::polar(1.0, -turn * i) : Cd(y[i]);
      energy += std::norm(v);
      for (int k = 0; k < kFitTaps; ++k) b[k] += std::conj(Cd(s[i - k + kFitReach])) * v;
    }
    std::array<Complex, kFitTaps>& h = taps_[p];
    for (int k = 0; k < kFitTaps; ++k) h[k] = Complex(static_cast<float>(b[k].real()), static_cast<float>(b[k].imag()));
    solvers_[p].solve(h.data(), h.data());
    // A least-squares fit explains h^H b of the energy.
    double fitted = 0.0;
    for (int k = 0; k < kFitTaps; ++k) fitted += (std::conj(Cd(h[k])) * b[k]).real();
    sums.fitted += fitted;
    sums.residual += std::max(energy - fitted, 0.0);
    sums.rows += pieceRows_;
    sums.freedom += pieceRows_ - kFitTaps;
  }
  return sums;
}

}  // namespace rqvel

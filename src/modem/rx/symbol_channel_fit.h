// Signal and noise of symbol-spaced samples against the symbols they carry (known ones, or
// decisions): the signal is what a channel fitted to the symbols explains, the noise what it
// leaves. The channel reaches kFitReach symbols either side of the sample's own symbol, which
// holds both paths of a 5 ms echo (12 symbols) and the pulse's spread with the stronger path at
// either end, so an echo counts as signal. The fit is made over pieces of the samples (a fading
// channel, a residual carrier offset or the AGC's ramp turn or scale it from one to the next),
// and made again with the input turned back by the turn the pieces' channels show from one to
// the next, when that explains more.
//
//   SymbolChannelFit fit;                        // fixed storage, nothing allocated per call
//   ChannelFitSums f = fit.fit(y, s, n, pieces);  // y[i] carries s[i], i in 0..n
//   double snr = f.ratio();                       // per sample; -1 when unknown
#pragma once

#include <array>

#include "../modem_types.h"
#include "hermitian_solver.h"

namespace rqvel {

constexpr int kFitReach = 16;
constexpr int kFitTaps = 2 * kFitReach + 1;
constexpr int kMaxFitSymbols = 480;
constexpr int kMaxFitPieces = 8;

struct ChannelFitSums {
  double fitted = 0.0;    // energy the fits explain
  double residual = 0.0;  // energy they leave
  int rows = 0;
  int freedom = 0;        // rows less the taps fitted
  void add(const ChannelFitSums& other) {
    fitted += other.fitted;
    residual += other.residual;
    rows += other.rows;
    freedom += other.freedom;
  }
  // Signal over noise per sample (each fit's taps also took up their share of the noise), or -1
  // when there is too little to tell.
  double ratio() const;
};

class SymbolChannelFit {
 public:
  // Samples y[0..n) and symbols s[0..n) (n <= kMaxFitSymbols): rows kFitReach..n-kFitReach,
  // split into `pieces` (1..kMaxFitPieces) of equal length.
  ChannelFitSums fit(const Complex* y, const Complex* s, int n, int pieces);

 private:
  // The fits of every factored piece with the input turned by e^(-j*i*turn); taps kept.
  ChannelFitSums fitPieces(const Complex* y, const Complex* s, double turn);

  std::array<HermitianSolver<kFitTaps>, kMaxFitPieces> solvers_;
  std::array<bool, kMaxFitPieces> factored_{};
  std::array<std::array<Complex, kFitTaps>, kMaxFitPieces> taps_{};
  int pieces_ = 0, pieceRows_ = 0;
};

}  // namespace rqvel

// Decision-feedback equaliser core: 32 fractionally spaced feed-forward taps (two samples per
// symbol) and 8 feedback taps on past reference symbols, adapted by a square-root-free (U-D
// factorised) recursive least-squares update with a small leak.
//
// Interface: filter(x) -> y for the 32 samples starting at x; update(e) with e = r - y (a known
// symbol), update(e, kDecidedNoiseScale) for a decided one;
// pushFeedback(r) after every step. reset() clears the taps (start of a reception),
// resetRlsState() only the factorisation (the end of a data block whose channel needs a fresh
// start, a block that lost lock, or a factorisation that has grown out of bounds:
// factorisationDiverging()).
#pragma once

#include <array>

#include "../modem_types.h"

namespace rqvel {

class Equaliser {
 public:
  static constexpr int kForwardTaps = 32;
  static constexpr int kFeedbackTaps = 8;
  static constexpr int kTaps = kForwardTaps + kFeedbackTaps;
  static constexpr float kLeak = 0.007f;
  static constexpr float kAlpha0 = 0.008f;
  // A decided symbol is trained on as an observation four times as noisy as a known one (its
  // update moves the taps less): near a fade's null the decisions go wrong in runs, and at the
  // full weight they pulled the taps after them until the next probes, which turned a fade into
  // a burst of wrong bits. Weighted down, the probes hold the taps and the decisions still track
  // between them. Bit errors in the messages that arrived, same seeds, full weight -> a quarter:
  // 2400 BPS SHORT on `poor` at 25 dB 2313 -> 946 in 4 Mbit, 2400 BPS LONG at 18 dB 1152 -> 405
  // in 2 Mbit, 4800 BPS UNCODED on white noise at 17 dB 2 of 22 messages lost -> none (259 bit
  // errors in 1 Mbit). Weighted down by 2, 3 and 6 each did better than full weight and about
  // as well as 4; 2400 BPS LONG on white noise at 8 dB lost a little (536 -> 843 bit errors in
  // 1 Mbit), at 10 dB nothing.
  static constexpr float kDecidedNoiseScale = 4.0f;

  Equaliser() { reset(); }

  void reset();
  void resetRlsState();
  // The equaliser for the same signal walked backwards in time: the forward one's feed-forward
  // taps in reverse order (a window read backwards then gives the same output), no feedback
  // (the symbols fed back are now the later ones, which it learns from the first known
  // symbols), a fresh factorisation and the forward one's leak.
  void startAsReverseOf(const Equaliser& forward);
  // The leak makes the diagonal grow by (1 + leak) per step where the input has no energy (a
  // long digital silence): past this bound, or once not finite, the factorisation must restart
  // before it overflows.
  bool factorisationDiverging() const;
  static constexpr float kMaxDiagonal = 1e12f;
  // reset() restores kLeak.
  void setLeak(float leak) { leak_ = leak; }
  float leak() const { return leak_; }
  Complex filter(const Complex* x);
  // noiseScale: how much noisier than a known symbol's the observation is (1: known).
  void update(Complex error, float noiseScale = 1.0f);
  void pushFeedback(Complex reference);
  // Moves the feed-forward taps by `samples` positions towards lower indices (negative:
  // higher), zero-filling the vacated end: the window then starts that many samples later
  // while the filter keeps its response. Feedback taps stay.
  void shiftForwardTaps(int samples);
  // Energy centroid of the feed-forward taps in samples, or -1 when they are all zero.
  float forwardCentroid() const;

  const std::array<Complex, kTaps>& taps() const { return taps_; }
  const std::array<Complex, kTaps>& input() const { return input_; }
  const std::array<float, kTaps>& diagonal() const { return d_; }
  // Stored above-diagonal element U[row][col] (row < col).
  Complex upper(int row, int col) const { return Complex(utRe_[col][row], utIm_[col][row]); }

 private:
  std::array<Complex, kTaps> input_{};
  std::array<Complex, kTaps> taps_{};
  // The update runs on split real and imaginary parts: plain float loops the compiler can
  // vectorise, and no library complex multiply with its NaN recovery in the inner loops.
  std::array<float, kTaps> fRe_{}, fIm_{}, gRe_{}, gIm_{};
  // Transposed unit upper-triangular factor: ut[col][row] holds U[row][col], row < col, so
  // that both passes of the update walk memory in order.
  std::array<std::array<float, kTaps>, kTaps> utRe_{}, utIm_{};
  std::array<float, kTaps> d_{};
  std::array<float, kTaps + 1> alpha_{};
  float leak_ = kLeak;
  float gain_ = 0.0f;
};

}  // namespace rqvel

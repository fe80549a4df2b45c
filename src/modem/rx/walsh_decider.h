// 75 bit/s decisions: each 32-symbol block carries one of four Walsh patterns (scrambled).
// The correlator tries all four at 64 sample offsets and weighs the offsets with the
// multipath profile (power per delay, seeded from the preamble and then tracked here), so
// that every echo of the block contributes to the decision.
//
// Interface: decide(x, scramblerStart, exceptional, weights) on the window's first sample
// (kWalshLead before the block's first sample),
// giving the pattern and the two soft values for the de-interleaver; reset() at data start.
//
// The carrier: the preamble's estimate leaves a residual that a drifting radio makes grow through
// the message, and a block's 32 symbols are added coherently, so the block loses a decibel at
// 20 Hz and everything at 37 Hz. The decider follows it: each window is turned back by the
// residual followed so far (its phase running on from block to block), and the winning
// pattern's correlations of successive blocks turn by what is left over the 64 samples between
// them. Each block's turn counts by how clear its decision was, and the follower moves only
// when the turns agree well beyond what noise alone would give: at low SNR it holds.
//
// These soft values fill the de-interleaver as the frames come; once an interleaver block is
// whole, WalshSoftDecider replaces them from the correlations kept (see there).
// Soft values are per-bit max-log differences of the pattern scores over the running noise
// level of the scores (the mean of the three losing scores, smoothed over a few blocks), so that
// a block lost in a fade weighs little in the decoder and a clear one a lot. The ratio of the
// winning score to the sum of all four, the obvious alternative, only ranges from 1/4 to 1 and
// tells the decoder almost nothing about fades.
#pragma once

#include <array>

#include "../tables.h"
#include "rx_shared.h"

namespace rqvel {

struct WalshDecision {
  int pattern = 0;
  std::array<float, 4> scores{};  // S_0..S_3
  // The same over the window's middle 32 offsets (16 on either side of the preamble's path):
  // the data-SNR figure is calibrated on those, and the noise of the outer offsets would pull
  // it down on a channel without far echoes.
  std::array<float, 4> middleScores{};
  float soft[2] = {0.0f, 0.0f};   // (+v,+v), (+v,-v), (-v,-v), (-v,+v) for patterns 0..3
  // Per pattern and offset: the window (turned back by the carrier followed) against the
  // pattern's 32 symbols, over 32.
  std::array<std::array<Complex, kWalshOffsets>, 4> correlations{};
  // The angle the window was turned back by, at the main path's middle symbol (radians).
  float turn = 0.0f;
};

class WalshDecider {
 public:
  static constexpr int kOffsets = kWalshOffsets;
  static constexpr int kBlockSymbols = 32;

  explicit WalshDecider(const ModemTables& tables) : tables_(tables) {}

  // Reads x[0 .. 2*31 + kOffsets - 1]; updates weights (0.5 old + 0.01 of the winner's
  // correlations).
  WalshDecision decide(const Complex* x, int scramblerStart, bool exceptional,
                       std::array<float, kOffsets>& weights);
  void reset() {
    noiseLevel_ = 0.0f;
    turn_ = Complex(0.0f, 0.0f);
    turnMagnitude_ = 0.0f;
    turnSquares_ = 0.0f;
    frequency_ = 0.0f;
    phase_ = 0.0;
    haveLast_ = false;
  }
  // The carrier residual followed, radians per 4800/s sample.
  float frequency() const { return frequency_; }

 private:
  void softValues(WalshDecision& d, float weightSum);
  // The winning pattern's correlation per offset against the last block's.
  void followCarrier(const std::array<Complex, kOffsets>& winner, const std::array<float, kOffsets>& weights,
                     float clarity);

  const ModemTables& tables_;
  float noiseLevel_ = 0.0f;  // 0 until the first block with a finite, positive level
  // The blocks' turn, summed with a forgetting factor, and the sum of its magnitudes.
  Complex turn_{0.0f, 0.0f};
  float turnMagnitude_ = 0.0f;
  float turnSquares_ = 0.0f;
  float frequency_ = 0.0f;
  double phase_ = 0.0;  // of the turn at the next window's first sample
  std::array<Complex, kOffsets> last_{};
  float lastClarity_ = 0.0f;
  bool haveLast_ = false;
};

}  // namespace rqvel

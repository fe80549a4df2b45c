// Turbo equalisation over one interleaver block: the equaliser and the decoder take turns.
//
// The receiver walks each data frame once as it arrives (the estimate equaliser), writes its
// soft values into the de-interleaver and keeps the frame's record here. When the block is
// complete, and before the Viterbi decoder reads it, the soft-output decoder decodes the
// block; its extrinsic values, interleaved again, are every data symbol's prior for a new walk
// of each frame (TurboEqualiser), whose values replace the block's, and so on for a few
// iterations. The Viterbi decoder then decodes the last walk's values as it would the first's.
// An iteration is skipped once the decoder is sure of every bit of the block.
//
// Interface (receive thread):
//   configure(mode)       at data-state entry: the mode's block, nothing kept, the code's
//                         state known (0) at the block's start
//   record()              the record the next frame's walk fills, or null when the block
//                         already has all its frames (or the mode has no code)
//   iterate(block, n)     the block's de-interleaver is full: up to n iterations on it (75
//                         bit/s: the block is decoded once, for lastAgreement())
//   dropFrames()          a frame of the block was walked without a record: no iterations
//                         for this block (its values stay the first walk's)
#pragma once

#include <vector>

#include "deinterleaver.h"
#include "siso_decoder.h"
#include "turbo_equaliser.h"

namespace rqvel {

class TurboLoop {
 public:
  // The receiver's soft values are log-likelihood ratios scaled by this much.
  static constexpr float kSoftToLlr = 400.0f;

  explicit TurboLoop(const ModemTables& tables);

  void configure(DataRateMode mode);
  EstimateFrame* record();
  void dropFrames() { usable_ = false; }
  void iterate(Deinterleaver& block, int iterations);

  // For inspection: iterations run on the last block, and the decoder's least sure bit there.
  int lastIterations() const { return lastIterations_; }
  float lastLeastSure() const { return lastLeastSure_; }
  // How well the last block's first walk held together as a codeword (see agreement()).
  float lastAgreement() const { return lastAgreement_; }

 private:
  // Decodes the block's channel values: extrinsic (prior_) and a-posteriori (posterior_) values
  // per cell; returns the least sure input bit's |value|.
  float decode(SisoDecoder::StateMetrics* end);
  float agreement() const;
  void walkFrames();

  SisoDecoder siso_;
  TurboEqualiser equaliser_;
  std::vector<EstimateFrame> frames_;
  int frameCount_ = 0;
  int framesPerBlock_ = 0;
  bool usable_ = true;
  bool coded_ = false;
  int valuesPerBit_ = 2;
  int steps_ = 0;  // input bits per block
  int cells_ = 0;
  std::vector<int> writeCells_, readCells_;
  std::vector<float> channel_, prior_, posterior_;  // per cell
  std::vector<float> g1_, g2_, ext1_, ext2_, app_;  // per input bit
  std::vector<float> framePrior_, framePosterior_, frameValues_;
  SisoDecoder::StateMetrics start_{};
  // The last symbols of the block before, as its last walk left them.
  std::array<Complex, kChannelSpan> tailMean_{};
  std::array<float, kChannelSpan> tailDoubt_{};
  bool haveTail_ = false;
  int lastIterations_ = 0;
  float lastLeastSure_ = 0.0f;
  float lastAgreement_ = 0.0f;
};

}  // namespace rqvel

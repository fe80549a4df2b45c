// 75 bit/s soft values from a channel reference, decided once an interleaver block is whole:
// each Walsh block's four pattern correlations per offset are weighed against what the blocks
// before and after it say each path's complex gain is.
//
// The square-law decision (WalshDecider) adds the noise of every offset whose weight is not
// zero, and at low SNR its profile, the last few blocks' winning correlations, is mostly noise.
// Here each offset is weighed by its average power above the noise over the interleaver block,
// and the path's gain, made from the blocks on both sides (each block's correlations weighed
// by the patterns' probabilities, so that a doubtful block adds little), is the coherent
// reference. How much of the path power that reference fails to predict is measured for a few
// memory lengths and the best one taken: a steady channel is decided coherently on a long
// reference, a fading one on a short reference and more and more by power alone. The decoder
// reads nothing of an interleaver block before it is whole, so waiting for the blocks after
// costs no delay.
//
// The last blocks of the interleaver blocks before (up to kContextBlocks) stay as context: the
// levels are learnt over them too and the first blocks have a reference from before (a 75 BPS
// SHORT interleaver block holds only 45 Walsh blocks).
//
// Interface (receive thread): clear() at data start; add(c, turn) for every Walsh block in
// order; shift(move) when the window moves by move samples; decide(soft) gives the two soft
// values of every block held since the last endBlock() (positive for a 0 bit, scaled as the
// decoder's other soft values: log-likelihood ratios over TurboLoop::kSoftToLlr), or returns
// false, writing nothing, while there is no noise level to scale by (silence); endBlock()
// after each interleaver block.
#pragma once

#include <array>
#include <vector>

#include "rx_shared.h"

namespace rqvel {

class WalshSoftDecider {
 public:
  static constexpr int kOffsets = kWalshOffsets;
  static constexpr int kMemories = 3;
  static constexpr int kContextBlocks = 135;  // 1.8 s
  // One block's correlations per pattern and offset, over the block's 32 symbols, each turned
  // back by its pattern and scrambler (a block of pattern n reads the path gains in row n).
  using Correlations = std::array<std::array<Complex, kOffsets>, 4>;
  using Gains = std::array<Complex, kOffsets>;

  void clear() {
    blocks_.clear();
    context_ = 0;
  }
  void endBlock();
  // turn: the angle the carrier follower had turned the block's window back by.
  void add(const Correlations& c, float turn);
  void shift(int move);
  int held() const { return total() - context_; }
  // prior: when not null, the code's values of the held blocks' bits (log-likelihood ratios, in
  // writing order), the patterns' priors for a decision again.
  bool decide(float* soft, const float* prior = nullptr);

 private:
  int total() const { return static_cast<int>(blocks_.size()); }
  void learnLevels();
  void removeTurn();
  void probabilities(const Correlations& c, std::array<float, 4>& p, const std::array<float, 4>& prior) const;
  // The reference of every block for one memory (forgetting factor per block on either side).
  void references(float forgetting, std::vector<Gains>& out);
  // Scales the reference to the gains it predicts; returns the share of the path power it misses.
  float unexplained(std::vector<Gains>& reference) const;
  void blockMetrics(const Correlations& c, const Gains& reference, float miss, std::array<float, 4>& metric) const;

  std::vector<Correlations> blocks_;  // the context, then the blocks held
  int context_ = 0;
  float noise_ = 0.0f;                  // per offset, of a block's correlation over 32
  std::array<float, kOffsets> power_{};  // path power per offset above the noise
  std::vector<Gains> gains_, later_, reference_, best_;
  std::vector<float> sure_, gainNoise_;
};

}  // namespace rqvel

// Soft-in soft-out decoder (max-log-MAP) for the rate 1/2, K=7 code of the transmitter, over one
// interleaver block: what the turbo iterations feed back to the equaliser.
//
// Values are log-likelihood ratios, positive for a 0 bit. For each step t the decoder takes the
// two code bits' channel values and gives each code bit's extrinsic value (what the code and
// every other step say of it, its own channel value left out) and the input bit's
// a-posteriori value. The block need not start or end in a known state: the forward metrics
// start from `start` (the end metrics of the block before, or state 0 at a message's start)
// and the backward ones from "any state".
//
// Max-log-MAP decides each input bit as the Viterbi decoder's best path does; its outputs scale
// with its inputs, so a common scale error of the channel values changes no decision.
#pragma once

#include <array>
#include <vector>

#include "../tables.h"

namespace rqvel {

class SisoDecoder {
 public:
  static constexpr int kStates = 64;
  using StateMetrics = std::array<float, kStates>;

  // maxSteps: the longest block decoded (allocated here).
  SisoDecoder(const ModemTables& tables, int maxSteps);

  // Forward metrics for a block that starts in state 0 (the encoder's state at a message's
  // start), favoured by `confidence` over every other state.
  static StateMetrics knownStart(float confidence = 20.0f);
  static StateMetrics anyState() { return StateMetrics{}; }

  // steps <= maxSteps. g1/g2: channel values of the code bits; ext1/ext2: their extrinsic
  // values; appInfo: the input bits' a-posteriori values (any of the outputs may be null). end,
  // when not null, gets the forward metrics after the last step (normalised, best 0).
  void decode(const float* g1, const float* g2, int steps, const StateMetrics& start, float* ext1, float* ext2,
              float* appInfo, StateMetrics* end);

 private:
  // The transition into state k from predecessor 2k+j (mod 64): its input bit is k >> 5, its
  // code bits as +-1 (+1 for a 0 bit), indexed [j][k].
  std::array<std::array<float, kStates>, 2> sign1_{}, sign2_{};
  // The forward metrics are kept only at the start of every segment, and each segment's are
  // worked out again as the backward recursion reaches it: a 32nd of the memory (an 11520-step
  // block would keep 2.9 MB) for a second forward pass.
  static constexpr int kSegment = 32;
  void forward(const float* g1, const float* g2, int t, const StateMetrics& from, StateMetrics& to) const;
  std::vector<StateMetrics> checkpoints_;
  std::array<StateMetrics, kSegment + 1> segment_{};
  int maxSteps_;
};

}  // namespace rqvel

// What the code says of each 75 bit/s soft value: the soft-output decoder run over one whole
// interleaver block, its extrinsic value for every value of the block in the order they were
// written. WalshSoftDecider takes them as the patterns' priors and decides the block again.
// The decoder starts each block from where the block before ended (state 0 at a message's
// start): from "any state", the 45 steps of a 75 BPS SHORT block left the values near its ends
// so unsure that deciding again added errors (5 ms / 5 Hz at -6 dB: 21 -> 38 bit errors).
//
// Interface (receive thread): reset() at data start; extrinsic(block, values, out) for each
// round: block is the full de-interleaver (for its cell order), values its soft values in
// writing order (on the decoder's scale), out the extrinsic log-likelihood ratios in the same
// order; endBlock() after the block's last round.
#pragma once

#include <vector>

#include "deinterleaver.h"
#include "siso_decoder.h"

namespace rqvel {

class WalshCodeFeedback {
 public:
  explicit WalshCodeFeedback(const ModemTables& tables);
  void reset() {
    start_ = SisoDecoder::knownStart();
    haveEnd_ = false;
  }
  void extrinsic(const Deinterleaver& block, const float* values, float* out);
  void endBlock() {
    if (haveEnd_) start_ = end_;
    haveEnd_ = false;
  }

 private:
  SisoDecoder siso_;
  int cells_ = 0;
  std::vector<int> writeCells_, readCells_, writeIndex_;
  std::vector<float> g1_, g2_, ext1_, ext2_;
  SisoDecoder::StateMetrics start_ = SisoDecoder::knownStart(), end_{};
  bool haveEnd_ = false;
};

}  // namespace rqvel

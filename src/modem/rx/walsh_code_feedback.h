// What the code says of each 75 bit/s soft value: the soft-output decoder run over one whole
// interleaver block, its extrinsic value for every value of the block in the order they were
// written. WalshSoftDecider takes them as the patterns' priors and decides the block again.
//
// Interface (receive thread): extrinsic(block, values, out): block is the full de-interleaver
// (for its cell order), values its soft values in writing order (on the decoder's scale),
// out the extrinsic log-likelihood ratios in the same order.
#pragma once

#include <vector>

#include "deinterleaver.h"
#include "siso_decoder.h"

namespace rqvel {

class WalshCodeFeedback {
 public:
  explicit WalshCodeFeedback(const ModemTables& tables);
  void extrinsic(const Deinterleaver& block, const float* values, float* out);

 private:
  SisoDecoder siso_;
  int cells_ = 0;
  std::vector<int> writeCells_, readCells_, writeIndex_;
  std::vector<float> g1_, g2_, ext1_, ext2_;
};

}  // namespace rqvel

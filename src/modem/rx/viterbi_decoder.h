// 64-state soft-decision Viterbi decoder for the rate 1/2, K=7 code of the transmitter.
//
// Interface: reset(); step(g1, g2) -> the input bit decided tracebackDepth-1 steps ago.
// A positive soft value stands for a 0 code bit. Metrics are plain sums of branch metrics,
// renormalised every step so that the best is 0.
#pragma once

#include <array>
#include <cstdint>

#include "../tables.h"

namespace rqvel {

class ViterbiDecoder {
 public:
  static constexpr int kStates = 64;
  static constexpr int kTracebackDepth = 144;

  explicit ViterbiDecoder(const ModemTables& tables);

  // All metrics and survivors to 0, then state 0 slightly favoured. The survivor column
  // keeps running: it only names the ring position.
  void reset();
  int step(float g1, float g2);
  // The input bits decided but not yet given out by step() (the last kTracebackDepth - 1),
  // oldest first, traced back from the best state: what is left when no more input comes.
  using Pending = std::array<uint8_t, kTracebackDepth - 1>;
  Pending pending() const;

  const std::array<float, kStates>& pathMetrics() const { return metric_; }
  int survivorColumn() const { return column_; }
  int survivor(int state, int column) const { return survivor_[column][state]; }

 private:
  // Expected code bits g1 and g2 (0 or 1) of the transition into state k from predecessor
  // 2k+j (mod kStates), indexed [j][k].
  std::array<std::array<float, kStates>, 2> firstBit_{}, secondBit_{};
  std::array<float, kStates> metric_{};
  std::array<std::array<uint8_t, kStates>, kTracebackDepth> survivor_{};
  // Each state's survivor path as input bits, bit i of the word array the bit i steps old: the
  // traceback step() needs, kept up as the survivors are chosen instead of followed back
  // through kTracebackDepth - 1 dependent loads for every bit.
  static constexpr int kPathWords = (kTracebackDepth + 63) / 64;
  using Path = std::array<uint64_t, kPathWords>;
  // Two sets, the current one and the one the next step writes.
  std::array<std::array<Path, kStates>, 2> paths_{};
  int current_ = 0;
  int column_ = 0;
};

}  // namespace rqvel

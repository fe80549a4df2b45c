#include "viterbi_decoder.h"

namespace rqvel {

ViterbiDecoder::ViterbiDecoder(const ModemTables& tables) {
  for (int k = 0; k < kStates; ++k) {
    const int u = (k >> 5) & 1;
    for (int j = 0; j < 2; ++j) {
      const int p = ((2 * k) % kStates) + j;
      const EncoderOutput& out = tables.encoder[(u << 6) | p];
      branchBits_[k][j] = static_cast<uint8_t>((out.a << 1) | out.b);
    }
  }
  reset();
}

void ViterbiDecoder::reset() {
  metric_.fill(0.0f);
  for (auto& col : survivor_) col.fill(0);
  // Traced back through the cleared columns every path ends in state 0, whose bit is 0: each
  // state's path is its own bit.
  for (int k = 0; k < kStates; ++k) paths_[current_][k] = Path{static_cast<uint64_t>((k >> 5) & 1)};
  metric_[0] = 0.1f;
}

int ViterbiDecoder::step(float a, float b) {
  const float ap = a >= 0.0f ? a : 0.0f, am = a < 0.0f ? -a : 0.0f;
  const float bp = b >= 0.0f ? b : 0.0f, bm = b < 0.0f ? -b : 0.0f;
  // Indexed by the expected code bits g1 << 1 | g2.
  const float branch[4] = {ap + bp, ap + bm, am + bp, am + bm};

  std::array<float, kStates> next;
  const auto& paths = paths_[current_];
  auto& nextPaths = paths_[current_ ^ 1];
  auto& column = survivor_[column_];
  for (int k = 0; k < kStates; ++k) {
    const int p0 = (2 * k) % kStates;
    const float c0 = metric_[p0] + branch[branchBits_[k][0]];
    const float c1 = metric_[p0 + 1] + branch[branchBits_[k][1]];
    // Equal candidates go to the odd predecessor. Which one wins is noise to a branch
    // predictor: chosen arithmetically.
    const int odd = static_cast<int>(!(c0 > c1));
    const int p = p0 + odd;
    next[k] = odd != 0 ? c1 : c0;
    column[k] = static_cast<uint8_t>(p);
    const Path& from = paths[p];
    uint64_t carry = static_cast<uint64_t>((k >> 5) & 1);
    for (int w = 0; w < kPathWords; ++w) {
      nextPaths[k][w] = (from[w] << 1) | carry;
      carry = from[w] >> 63;
    }
  }
  current_ ^= 1;
  int best = 0;
  for (int k = 1; k < kStates; ++k)
    if (next[k] > next[best]) best = k;
  // Only differences between metrics matter: the best is held at 0, so that they neither grow
  // without bound nor need a leak (which weighed old evidence less than new).
  const float top = next[best];
  for (int k = 0; k < kStates; ++k) metric_[k] = next[k] - top;

  column_ = (column_ + 1) % kTracebackDepth;
  constexpr int kAge = kTracebackDepth - 1;
  return static_cast<int>((paths_[current_][best][kAge / 64] >> (kAge % 64)) & 1);
}

ViterbiDecoder::Pending ViterbiDecoder::pending() const {
  int state = 0;
  for (int k = 1; k < kStates; ++k)
    if (metric_[k] > metric_[state]) state = k;
  Pending bits{};
  int c = column_ == 0 ? kTracebackDepth - 1 : column_ - 1;  // the newest column
  for (int i = static_cast<int>(bits.size()) - 1; i >= 0; --i) {
    bits[i] = static_cast<uint8_t>((state >> 5) & 1);
    state = survivor_[c][state];
    c = c == 0 ? kTracebackDepth - 1 : c - 1;
  }
  return bits;
}

}  // namespace rqvel

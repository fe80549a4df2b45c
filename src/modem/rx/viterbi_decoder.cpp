// The add-compare-select loop vectorises at -O3 only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif
#include "viterbi_decoder.h"

namespace rqvel {

ViterbiDecoder::ViterbiDecoder(const ModemTables& tables) {
  for (int k = 0; k < kStates; ++k) {
    const int u = (k >> 5) & 1;
    for (int j = 0; j < 2; ++j) {
      const int p = ((2 * k) % kStates) + j;
      const EncoderOutput& out = tables.encoder[(u << 6) | p];
      firstBit_[j][k] = static_cast<float>(out.a);
      secondBit_[j][k] = static_cast<float>(out.b);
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
  // Branch metric (ap or am) + (bp or bm) by the transition's expected code bits, chosen with a
  // factor of 0 or 1 so that the loop vectorises: one of ap, am is 0, so ap + (am - ap) is am
  // exactly (and likewise for b).
  const float da = am - ap, db = bm - bp;

  // Add-compare-select over every state; equal candidates go to the odd predecessor.
  std::array<float, kStates> next;
  std::array<uint8_t, kStates> odd;
  for (int k = 0; k < kStates; ++k) {
    const int p0 = (2 * k) % kStates;
    const float c0 = metric_[p0] + ((ap + firstBit_[0][k] * da) + (bp + secondBit_[0][k] * db));
    const float c1 = metric_[p0 + 1] + ((ap + firstBit_[1][k] * da) + (bp + secondBit_[1][k] * db));
    const bool takeOdd = !(c0 > c1);
    odd[k] = static_cast<uint8_t>(takeOdd);
    next[k] = takeOdd ? c1 : c0;
  }
  const auto& paths = paths_[current_];
  auto& nextPaths = paths_[current_ ^ 1];
  auto& column = survivor_[column_];
  for (int k = 0; k < kStates; ++k) {
    const int p = (2 * k) % kStates + odd[k];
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
  for (int k = 1; k < kStates; ++k) best = next[k] > next[best] ? k : best;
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

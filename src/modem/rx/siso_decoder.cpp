// The recursions vectorise over the states at -O3 only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif
#include "siso_decoder.h"

#include <algorithm>

namespace rqvel {
namespace {

constexpr int K = SisoDecoder::kStates;
constexpr float kNone = -1e30f;

void normalise(SisoDecoder::StateMetrics& m) {
  float top = m[0];
  for (int k = 1; k < K; ++k) top = std::max(top, m[k]);
  for (float& v : m) v -= top;
}

}  // namespace

SisoDecoder::SisoDecoder(const ModemTables& tables, int maxSteps)
    : checkpoints_(static_cast<size_t>(maxSteps / kSegment) + 2), maxSteps_(maxSteps) {
  for (int k = 0; k < K; ++k) {
    const int u = (k >> 5) & 1;
    for (int j = 0; j < 2; ++j) {
      const int p = ((2 * k) % K) + j;
      const EncoderOutput& out = tables.encoder[(u << 6) | p];
      sign1_[j][k] = out.a ? -1.0f : 1.0f;
      sign2_[j][k] = out.b ? -1.0f : 1.0f;
    }
  }
}

void SisoDecoder::forward(const float* g1, const float* g2, int t, const StateMetrics& from, StateMetrics& to) const {
  const float a = 0.5f * g1[t], b = 0.5f * g2[t];
  for (int k = 0; k < K; ++k) {
    const int p = (2 * k) % K;
    const float c0 = from[p] + sign1_[0][k] * a + sign2_[0][k] * b;
    const float c1 = from[p + 1] + sign1_[1][k] * a + sign2_[1][k] * b;
    to[k] = std::max(c0, c1);
  }
  normalise(to);
}

SisoDecoder::StateMetrics SisoDecoder::knownStart(float confidence) {
  StateMetrics m;
  m.fill(-confidence);
  m[0] = 0.0f;
  return m;
}

void SisoDecoder::decode(const float* g1, const float* g2, int steps, const StateMetrics& start, float* ext1,
                         float* ext2, float* appInfo, StateMetrics* end) {
  steps = std::clamp(steps, 0, maxSteps_);
  StateMetrics alpha = start, next;
  normalise(alpha);
  for (int t = 0; t < steps; ++t) {
    if (t % kSegment == 0) checkpoints_[t / kSegment] = alpha;
    forward(g1, g2, t, alpha, next);
    alpha = next;
  }
  if (end) *end = alpha;

  StateMetrics beta{}, before;
  for (int first = (steps - 1) / kSegment * kSegment; steps > 0 && first >= 0; first -= kSegment) {
    const int last = std::min(steps, first + kSegment);
    segment_[0] = checkpoints_[first / kSegment];
    for (int t = first; t + 1 < last; ++t) forward(g1, g2, t, segment_[t - first], segment_[t - first + 1]);
    for (int t = last - 1; t >= first; --t) {
      const float a = 0.5f * g1[t], b = 0.5f * g2[t];
      const StateMetrics& from = segment_[t - first];
      float u0 = kNone, u1 = kNone, a0 = kNone, a1 = kNone, b0 = kNone, b1 = kNone;
      before.fill(kNone);
      for (int k = 0; k < K; ++k) {
        const int p0 = (2 * k) % K;
        for (int j = 0; j < 2; ++j) {
          const int p = p0 + j;
          const float s1 = sign1_[j][k], s2 = sign2_[j][k];
          const float ends = from[p] + beta[k];
          const float withA = ends + s1 * a, withB = ends + s2 * b;
          const float whole = withA + s2 * b;
          before[p] = std::max(before[p], whole - from[p]);
          if (k < K / 2) u0 = std::max(u0, whole);
          else u1 = std::max(u1, whole);
          // Each code bit's extrinsic value leaves its own channel value out.
          if (s1 > 0.0f) a0 = std::max(a0, withB);
          else a1 = std::max(a1, withB);
          if (s2 > 0.0f) b0 = std::max(b0, withA);
          else b1 = std::max(b1, withA);
        }
      }
      if (appInfo) appInfo[t] = u0 - u1;
      if (ext1) ext1[t] = a0 - a1;
      if (ext2) ext2[t] = b0 - b1;
      normalise(before);
      beta = before;
    }
  }
}

}  // namespace rqvel

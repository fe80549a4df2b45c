#include "estimate_smoother.h"

#include <algorithm>
#include <cmath>

namespace rqvel {
namespace {

// Share of each run in the smoothed spreads.
constexpr float kSpreadUpdate = 0.2f;
// Bias power of a reach's line at its own centre, in units of the curvature term at reach 1
// left out (points at -1 and +1): the mean squared distance of its points, squared.
constexpr std::array<float, SmoothingReach::kMaxReach + 1> kCurvature = {0.0f, 0.44f, 4.0f, 16.0f};

float power(const ChannelTaps& h) {
  float p = 0.0f;
  for (const Complex& t : h) p += std::norm(t);
  return p;
}

}  // namespace

ChannelTaps smoothedAt(const TimedTaps* e, int count, int i, int reach, bool leaveOut) {
  const int first = std::max(0, i - reach), last = std::min(count - 1, i + reach);
  int n = 0;
  float mean = 0.0f;
  for (int j = first; j <= last; ++j)
    if (!(leaveOut && j == i)) mean += e[j].centre, ++n;
  if (n == 0) return e[i].h;
  mean /= static_cast<float>(n);
  float sxx = 0.0f;
  for (int j = first; j <= last; ++j)
    if (!(leaveOut && j == i)) sxx += (e[j].centre - mean) * (e[j].centre - mean);
  // Weight of estimate j in the line's value at e[i].centre.
  const float at = e[i].centre - mean;
  ChannelTaps h{};
  for (int j = first; j <= last; ++j) {
    if (leaveOut && j == i) continue;
    const float w = 1.0f / static_cast<float>(n) + (sxx > 0.0f ? at * (e[j].centre - mean) / sxx : 0.0f);
    for (int k = 0; k < kChannelTaps; ++k) h[k] += w * e[j].h[k];
  }
  return h;
}

void SmoothingReach::measure(const TimedTaps* e, int count) {
  // Only estimates with two neighbours on each side, so that both reaches see the same ones.
  double s1 = 0.0, s2 = 0.0, p = 0.0;
  for (int i = 2; i + 2 < count; ++i) {
    const ChannelTaps a = smoothedAt(e, count, i, 1, true), b = smoothedAt(e, count, i, 2, true);
    float d1 = 0.0f, d2 = 0.0f;
    for (int k = 0; k < kChannelTaps; ++k) d1 += std::norm(a[k] - e[i].h[k]), d2 += std::norm(b[k] - e[i].h[k]);
    s1 += d1, s2 += d2, p += power(e[i].h);
  }
  if (!(p > 0.0) || !std::isfinite(s1) || !std::isfinite(s2)) return;
  const float m1 = static_cast<float>(s1 / p), m2 = static_cast<float>(s2 / p);
  if (spread1_ < 0.0f) {
    spread1_ = m1, spread2_ = m2;
  } else {
    spread1_ += kSpreadUpdate * (m1 - spread1_);
    spread2_ += kSpreadUpdate * (m2 - spread2_);
  }
  choose();
}

void SmoothingReach::choose() {
  // Left out, a reach-1 line misses an estimate by its error E, the error of the mean of its two
  // neighbours E/2 and the curvature term c; reach 2 (four neighbours, line through them):
  // E + E/4 + 6.25 c. Solved for E and c, each reach's own expected error is E/(2r+1) plus its
  // curvature share.
  const float c = std::max(0.0f, (spread2_ - (1.25f / 1.5f) * spread1_) / (6.25f - 1.25f / 1.5f));
  const float e = std::max(0.0f, (spread1_ - c) / 1.5f);
  float best = e;
  reach_ = 0;
  for (int r = 1; r <= kMaxReach; ++r) {
    const float expected = e / static_cast<float>(2 * r + 1) + kCurvature[r] * c;
    if (expected < best) best = expected, reach_ = r;
  }
}

}  // namespace rqvel

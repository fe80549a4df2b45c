#include "estimate_smoother.h"

#include <algorithm>
#include <cmath>

namespace rqvel {
namespace {

// Share of each run in the smoothed spreads.
constexpr float kSpreadUpdate = 0.2f;
// Bias power of a reach's line at its own centre, in units of the curvature term at reach 1
// left out (points at -1 and +1): the mean squared distance of its points, squared.
constexpr std::array<float, SmoothingReach::kMaxReach + 1> kCurvature = {0.0f, 0.44f, 4.0f, 16.0f, 44.4f, 100.0f, 196.0f};

}  // namespace

ChannelTaps smoothedAt(const TimedTaps* e, int count, int i, int reach, bool leaveOut, Trend trend) {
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
  // Weight of estimate j in the line's value at e[i].centre. The slope's own error power is
  // error / sxx; against the slope's power it takes the share the slope can be trusted with.
  float share = 1.0f;
  if (trend.slope >= 0.0f && trend.error > 0.0f && sxx > 0.0f) share = trend.slope / (trend.slope + trend.error / sxx);
  const float at = share * (e[i].centre - mean);
  ChannelTaps h{};
  for (int j = first; j <= last; ++j) {
    if (leaveOut && j == i) continue;
    const float w = 1.0f / static_cast<float>(n) + (sxx > 0.0f ? at * (e[j].centre - mean) / sxx : 0.0f);
    for (int k = 0; k < kChannelTaps; ++k) h[k] += w * e[j].h[k];
  }
  return h;
}

ChannelTaps interpolateTaps(const TimedTaps* e, int count, float t) {
  if (t <= e[0].centre) return e[0].h;
  for (int i = 0; i + 1 < count; ++i) {
    if (t > e[i + 1].centre) continue;
    const float span = e[i + 1].centre - e[i].centre;
    const float a = span > 0.0f ? (t - e[i].centre) / span : 1.0f;
    ChannelTaps h;
    for (int k = 0; k < kChannelTaps; ++k) h[k] = (1.0f - a) * e[i].h[k] + a * e[i + 1].h[k];
    return h;
  }
  return e[count - 1].h;
}

float distanceToNearest(const TimedTaps* e, int count, float t) {
  float best = 1e9f;
  for (int i = 0; i < count; ++i) best = std::min(best, std::abs(t - e[i].centre));
  return best;
}

void SmoothingReach::measure(const TimedTaps* e, int count) {
  // Only estimates with two neighbours on each side, so that both reaches see the same ones.
  double s1 = 0.0, s2 = 0.0, p = 0.0;
  for (int i = 2; i + 2 < count; ++i) {
    const ChannelTaps a = smoothedAt(e, count, i, 1, true), b = smoothedAt(e, count, i, 2, true);
    float d1 = 0.0f, d2 = 0.0f;
    for (int k = 0; k < kChannelTaps; ++k) d1 += std::norm(a[k] - e[i].h[k]), d2 += std::norm(b[k] - e[i].h[k]);
    s1 += d1, s2 += d2, p += tapPower(e[i].h);
  }
  // The slope from estimates one and three apart: their differences hold twice the error and
  // the slope's change over the distance.
  double d1 = 0.0, d3 = 0.0, q = 0.0, spacing = 0.0;
  for (int i = 0; i + 3 < count; ++i) {
    float a = 0.0f, b = 0.0f;
    for (int k = 0; k < kChannelTaps; ++k) a += std::norm(e[i + 1].h[k] - e[i].h[k]), b += std::norm(e[i + 3].h[k] - e[i].h[k]);
    d1 += a, d3 += b, q += tapPower(e[i].h);
    spacing += (e[i + 3].centre - e[i].centre) / 3.0f;
  }
  if (!(p > 0.0) || !std::isfinite(s1) || !std::isfinite(s2)) return;
  float slope = -1.0f;
  if (q > 0.0 && spacing > 0.0 && std::isfinite(d1) && std::isfinite(d3)) {
    const double step = spacing / (count - 3);
    slope = static_cast<float>(std::max(0.0, (d3 - d1) / q / 8.0) / (step * step));
    slope_ = slope_ < 0.0f ? slope : slope_ + kSpreadUpdate * (slope - slope_);
  }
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
  error_ = e;
  float best = e;
  reach_ = 0;
  for (int r = 1; r <= kMaxReach; ++r) {
    const float expected = e / static_cast<float>(2 * r + 1) + kCurvature[r] * c;
    if (expected < best) best = expected, reach_ = r;
  }
}

}  // namespace rqvel

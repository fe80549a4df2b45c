#include "path_search.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace rqvel {
namespace {

// Lags searched on either side of the window, and inside it every other lag (a path spreads
// over three or four).
constexpr int kReach = kChannelTaps;
// An outside lag holds a path when it stands this far above the noise floor (the median lag)
// and holds this share of the strongest inside lag's power over the floor; it likely holds one
// when it stands less far above. Over 5800 frames of 300 BPS LONG on 5 ms / 5 Hz at -1 dB with
// both paths in the window, the strongest outside lag stood 3.6 times the floor at most, each
// frame at another lag.
constexpr float kStrongOverFloor = 4.0f;
constexpr float kLikelyOverFloor = 3.0f;
constexpr float kMinShare = 0.25f;

float groupPower(const Complex* x, const Complex* s, int n, int group, int lag) {
  float power = 0.0f;
  for (int first = 0; first < n; first += group) {
    Complex c(0.0f, 0.0f);
    const int end = std::min(n, first + group);
    for (int k = first; k < end; ++k) c += x[2 * k + lag] * std::conj(s[k]);
    power += std::norm(c);
  }
  return power;
}

}  // namespace

OutsidePath findOutsidePath(const Complex* x, const Complex* s, int n, int group) {
  if (n <= 0 || group <= 0) return {};
  std::array<float, 2 * kReach> outside;
  float best = 0.0f;
  int bestLag = 0;
  for (int i = 0; i < 2 * kReach; ++i) {
    const int lag = i < kReach ? i - kReach : kChannelTaps + (i - kReach);
    outside[i] = groupPower(x, s, n, group, lag);
    if (outside[i] > best) best = outside[i], bestLag = lag;
  }
  float inside = 0.0f;
  for (int lag = 0; lag < kChannelTaps; lag += 2) inside = std::max(inside, groupPower(x, s, n, group, lag));
  std::nth_element(outside.begin(), outside.begin() + kReach, outside.end());
  const float floor = outside[kReach];
  if (!(floor > 0.0f) || !std::isfinite(best) || !std::isfinite(inside)) return {};
  const float share = inside > floor ? (best - floor) / (inside - floor) : 0.0f;
  OutsidePath p;
  p.lag = bestLag;
  p.share = share;
  p.strong = best >= kStrongOverFloor * floor && share >= kMinShare;
  p.likely = best >= kLikelyOverFloor * floor && share >= kMinShare;
  p.emptyInside = inside < kLikelyOverFloor * floor;
  return p;
}

}  // namespace rqvel

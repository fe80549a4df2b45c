/*
 * Gives the uncertainty of a measured error rate, and reads from a measured curve the SNR that a
 * target rate needs.
 */
#include "ber/ber_stats.h"

#include <algorithm>
#include <cmath>

namespace rqvel::ber {

Interval wilson95(uint64_t errors, uint64_t trials) {
  // Without trials nothing is known, so the whole range comes back.
  if (trials == 0) return {0.0, 1.0};
  const double z = 1.959964;
  const double n = static_cast<double>(trials);
  const double p = static_cast<double>(errors) / n;
  const double denominator = 1.0 + z * z / n;
  const double centre = (p + z * z / (2.0 * n)) / denominator;
  const double half = z * std::sqrt(p * (1.0 - p) / n + z * z / (4.0 * n * n)) / denominator;
  return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

std::optional<double> snrAtBer(std::vector<CurvePoint> curve, double targetBer) {
  std::sort(curve.begin(), curve.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.snrDb < b.snrDb; });
  for (size_t i = 0; i + 1 < curve.size(); ++i) {
    const CurvePoint& a = curve[i];
    const CurvePoint& b = curve[i + 1];
    // On a curve that rises again, the crossing at the lowest SNR is taken.
    if (a.ber > targetBer && b.ber <= targetBer) {
      if (b.ber <= 0.0) return b.snrDb;  // no errors at b: reached somewhere up to b
      // From 1e-2 at 10 dB to 1e-4 at 12 dB, a target of 1e-3 lies halfway, at 11 dB.
      const double la = std::log10(a.ber), lb = std::log10(b.ber), lt = std::log10(targetBer);
      return a.snrDb + (b.snrDb - a.snrDb) * (la - lt) / (la - lb);
    }
  }
  return std::nullopt;
}

}  // namespace rqvel::ber

// Error-rate statistics for the BER benchmark.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace rqvel::ber {

struct Interval {
  double low, high;
};

// Wilson score interval (95 %) for errors out of trials. Bit errors come in bursts after a
// fade, so the true uncertainty is wider than this binomial figure.
Interval wilson95(uint64_t errors, uint64_t trials);

struct CurvePoint {
  double snrDb;
  double ber;
};

// The lowest SNR at which the curve falls to targetBer: interpolated linearly in log10(BER)
// between the two points that straddle it, or the first point without errors when that is the
// one below the target (its BER is only known to be small). No value when the curve never falls
// below the target or is already below it at its lowest SNR.
std::optional<double> snrAtBer(std::vector<CurvePoint> curve, double targetBer);

}  // namespace rqvel::ber

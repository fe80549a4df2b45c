/*
 * Computes filter taps by sampling an ideal impulse response and shaping it with a Kaiser window,
 * working in double until the taps are stored as float. The band-pass and fractional-delay designs
 * then divide by their measured gain, because cutting the response short alters it. A larger beta
 * lowers the side lobes at the cost of a wider transition.
 */
#include "channel/fir_design.h"

#include <cmath>
#include <numbers>

namespace rqvel::channel {
namespace {

// Modified Bessel function of the first kind, order 0 (power series; converges fast for the
// window's arguments).
double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  const double q = x * x / 4.0;
  for (int k = 1; k < 60 && term > 1e-17 * sum; ++k) {
    // Each term follows from the one before, without factorials: x = 2 gives q = 1 and terms 1, 1,
    // 0.25, 0.0278.
    term *= q / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

double sinc(double x) {
  // At zero the quotient would be 0/0; the limit is 1.
  if (std::abs(x) < 1e-12) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

}  // namespace

double kaiserWindow(double x, double halfWidth, double beta) {
  const double r = x / halfWidth;
  if (r <= -1.0 || r >= 1.0) return 0.0;
  return besselI0(beta * std::sqrt(1.0 - r * r)) / besselI0(beta);
}

std::vector<float> designHilbert(int length, double beta) {
  std::vector<float> taps(length, 0.0f);
  const int centre = (length - 1) / 2;
  for (int n = 0; n < length; ++n) {
    const int k = n - centre;
    if (k % 2 == 0) continue;  // even offsets of the ideal response are zero
    const double ideal = 2.0 / (std::numbers::pi * k);
    // The half width is one more than the outermost offset, so the end taps miss the window's
    // zero: length 7 has offsets up to 3 and half width 4.
    taps[n] = static_cast<float>(ideal * kaiserWindow(k, centre + 1.0, beta));
  }
  return taps;
}

std::vector<float> designBandPass(int length, double lowEdge, double highEdge, double centreFrequency) {
  std::vector<double> h(length);
  const double centre = (length - 1) / 2.0;
  for (int n = 0; n < length; ++n) {
    const double k = n - centre;
    // The difference of two ideal low-pass responses leaves the band between their edges.
    const double ideal = 2.0 * highEdge * sinc(2.0 * highEdge * k) - 2.0 * lowEdge * sinc(2.0 * lowEdge * k);
    h[n] = ideal * kaiserWindow(k, centre + 1.0, 6.0);
  }
  // Unit gain in the middle of the pass band.
  double re = 0.0, im = 0.0;
  for (int n = 0; n < length; ++n) {
    re += h[n] * std::cos(2.0 * std::numbers::pi * centreFrequency * n);
    im -= h[n] * std::sin(2.0 * std::numbers::pi * centreFrequency * n);
  }
  const double gain = std::hypot(re, im);
  std::vector<float> taps(length);
  for (int n = 0; n < length; ++n) taps[n] = static_cast<float>(h[n] / gain);
  return taps;
}

std::vector<float> designFractionalDelay(int length, double fraction, double beta) {
  std::vector<double> h(length);
  // For length 32 and fraction 0.25 the peak lies at 15.25, between taps 15 and 16.
  const double delay = length / 2 - 1 + fraction;
  double sum = 0.0;
  for (int n = 0; n < length; ++n) {
    const double x = n - delay;
    h[n] = sinc(x) * kaiserWindow(x, length / 2.0, beta);
    sum += h[n];
  }
  std::vector<float> taps(length);
  for (int n = 0; n < length; ++n) taps[n] = static_cast<float>(h[n] / sum);  // unit gain at DC
  return taps;
}

}  // namespace rqvel::channel

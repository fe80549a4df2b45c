// Windowed FIR designs for the channel simulator. Taps are returned in time order (tap 0 weighs
// the newest sample); frequencies are in cycles per sample (0..0.5).
#pragma once

#include <vector>

namespace rqvel::channel {

// Kaiser window value at offset x from the centre, for a window reaching to +-halfWidth.
double kaiserWindow(double x, double halfWidth, double beta);

// Hilbert transformer of odd length: fed a real signal, its output (aligned with the input
// delayed by (length-1)/2) is the imaginary part of the analytic signal.
std::vector<float> designHilbert(int length, double beta);

// Band-pass between lowEdge and highEdge (both at half amplitude), unit gain at centreFrequency.
std::vector<float> designBandPass(int length, double lowEdge, double highEdge, double centreFrequency);

// Interpolation kernel of even length: y[n] = sum taps[k] x[n-k] approximates
// x[n - (length/2 - 1) - fraction], fraction in 0..1. fraction 0 and 1 give single unit taps.
std::vector<float> designFractionalDelay(int length, double fraction, double beta);

}  // namespace rqvel::channel

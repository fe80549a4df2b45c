// Dot products of a window of samples with filter weights: the inner loop of every filter in the
// channel simulator.
#pragma once

#include <complex>

namespace rqvel::channel {

// Sum of window[i] * weights[i], i < n. The additions may be reordered (vector lanes), so the long
// filters do not wait on one running sum.
float dotProduct(const float* window, const float* weights, int n);
std::complex<float> dotProduct(const std::complex<float>* window, const float* weights, int n);

}  // namespace rqvel::channel

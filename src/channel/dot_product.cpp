#include "channel/dot_product.h"

namespace rqvel::channel {

// Built with -fopenmp-simd: the pragmas allow the reductions to use vector lanes, no OpenMP
// runtime is involved.
float dotProduct(const float* window, const float* weights, int n) {
  float sum = 0.0f;
#pragma omp simd reduction(+ : sum)
  for (int i = 0; i < n; ++i) sum += weights[i] * window[i];
  return sum;
}

std::complex<float> dotProduct(const std::complex<float>* window, const float* weights, int n) {
  const float* interleaved = reinterpret_cast<const float*>(window);  // re, im, re, im, ...
  float re = 0.0f, im = 0.0f;
#pragma omp simd reduction(+ : re, im)
  for (int i = 0; i < n; ++i) {
    re += weights[i] * interleaved[2 * i];
    im += weights[i] * interleaved[2 * i + 1];
  }
  return {re, im};
}

}  // namespace rqvel::channel

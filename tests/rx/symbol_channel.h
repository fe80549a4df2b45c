// 8-PSK points through a fixed symbol-rate test channel, for the equaliser tests.
#pragma once

#include <random>
#include <vector>

#include "modem/modem_types.h"
#include "modem/tables.h"

namespace rqvel {

// Two samples per symbol; symbol k's main sample sits at 2k + 16, the middle of the equaliser
// window that starts at 2k. `taps` is the channel's response in samples from that point (a
// smear over the neighbours, an echo further on), then white noise of the given sigma per part.
inline std::vector<Complex> throughChannel(const std::vector<int>& points, const std::vector<Complex>& taps,
                                           float noise, unsigned seed) {
  std::vector<Complex> out(2 * points.size() + 64, Complex(0, 0));
  for (size_t k = 0; k < points.size(); ++k)
    for (size_t t = 0; t < taps.size(); ++t) out[2 * k + 16 + t] += 0.8f * kConstellation[points[k]] * taps[t];
  std::mt19937 rng(seed);
  std::normal_distribution<float> n(0.0f, noise);
  for (auto& z : out) z += Complex(n(rng), n(rng));
  return out;
}

}  // namespace rqvel

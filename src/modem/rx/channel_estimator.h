// The channel's response, half-symbol spaced, estimated by least squares from symbols that are
// known (probes, preamble) or decided, and the linear model it stands for.
//
// Model: symbol k's response starts at sample 2k of the span (r points at symbol 0's first
// sample): r[2k + i] receives h[i] * s[k] for i = 0 .. kChannelTaps-1. Sample 2m + p (phase p,
// 0 or 1) therefore sees symbols m, m-1, .., m-S+1 through taps h[p], h[p+2], .., which makes
// each phase a symbol-spaced channel of S taps with the same regressors: one Gram matrix serves
// both.
//
// The fit is a linear MMSE one: each tap is pulled towards 0 by noise / power, with the tap's
// power taken from the long-run delay profile, so that the taps where the channel has no path
// add little estimation noise although the span allows for a 5 ms echo.
#pragma once

#include <array>

#include "../modem_types.h"

namespace rqvel {

// 24 symbols (10 ms): a 5 ms echo and the pulse's skirts on either side of both paths fit.
constexpr int kChannelSpan = 24;
constexpr int kChannelTaps = 2 * kChannelSpan;

using ChannelTaps = std::array<Complex, kChannelTaps>;
using TapPowers = std::array<float, kChannelTaps>;

struct ChannelFit {
  ChannelTaps h{};
  double residual = 0.0;  // sum of squared residuals over the observations
  int observations = 0;   // complex samples fitted (both phases)
};

// Fits the samples 2m + p for m in [first, end) of r; s[m - j] must be valid for j in
// 0..kChannelSpan-1 (the caller keeps earlier symbols before s[first]). precision[i] is the
// prior's weight on tap i (noise / expected tap power; 0: none).
ChannelFit fitChannel(const Complex* r, const Complex* s, int first, int end, const TapPowers& precision);

// What each tap's power is, from the same samples without the prior: the least-squares taps'
// powers less the part the noise (power `noise` per sample) adds to them on average. Unbiased
// (single values may be negative), so that an average of them over many fits is the channel's
// delay profile; the prior's shrunk taps would make a path that was faded when the profile
// began look weaker with every fit, and hold it near 0 for good.
struct TapPowerMeasure {
  TapPowers power{};
  float bias = 0.0f;  // the noise power taken off each tap, on average over the taps
};
TapPowerMeasure measureTapPowers(const Complex* r, const Complex* s, int first, int end, float noise);

// The response's power, all taps.
inline float tapPower(const ChannelTaps& h) {
  float p = 0.0f;
  for (const Complex& t : h) p += std::norm(t);
  return p;
}

// What the model predicts for sample 2m + p, from the symbols before and at m.
Complex predictSample(const ChannelTaps& h, const Complex* s, int m, int p);

}  // namespace rqvel

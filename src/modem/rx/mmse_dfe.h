// A decision-feedback equaliser computed from a channel estimate (minimum mean square error):
// the feed-forward filter spans the samples where the symbol being decided arrives (the
// channel's kChannelTaps half-symbol taps from its first sample on), and the feedback line
// takes out every earlier symbol that still reaches that window (kChannelSpan - 1 of them).
//
// For unit-energy symbols and white noise of power `noise` per sample, with c_d the channel
// seen by symbol k + d in symbol k's window, the feed-forward taps are
// f = (sum over d = 0..S-1 of c_d c_d^H + noise I)^-1 c_0, the output y = f^H w - sum b_j s[k-j]
// with b_j = f^H c_-j, and the output's gain g = f^H c_0 (0 < g < 1): y = g s + e with
// E|e|^2 = g (1 - g), so y / g is the symbol plus noise of power (1 - g) / g.
//
// With C = [c_0 .. c_S-1] (kChannelTaps x S), (C C^H + noise I)^-1 C = C (C^H C + noise I)^-1,
// so f = C y with (C^H C + noise I) y = e_0: an S x S system instead of one over every
// sample of the window, an eighth of the work.
#pragma once

#include "channel_estimator.h"

namespace rqvel {

struct MmseDfe {
  ChannelTaps forward{};                            // y = sum forward[i] * w[i] (already conjugated)
  std::array<Complex, kChannelSpan - 1> feedback{};  // minus sum feedback[j] * s[k - 1 - j]
  // What the filter passes of each later symbol k + 1 + d (f^H c_d): with its expected value
  // known beforehand (the decoder's word on it, or a known symbol), minus ahead[d] times that.
  // Filled only by a design told of such knowledge (futureDoubt < 1).
  std::array<Complex, kChannelSpan - 1> ahead{};
  float gain = 0.0f;                                // g; 0 when the design failed
  float forwardPower = 0.0f;                        // sum |forward[i]|^2
  float floor = 0.0f;  // the noise the design took: the noise given, and at least the estimate's error

  // Symbol k's output: w points at its window's first sample, past at s[k - 1] (and earlier).
  Complex output(const Complex* w, const Complex* past) const {
    Complex y(0.0f, 0.0f);
    for (int i = 0; i < kChannelTaps; ++i) y += forward[i] * w[i];
    for (int j = 0; j < kChannelSpan - 1; ++j) y -= feedback[j] * past[-j];
    return y;
  }
  // The same with the later symbols' expected values taken out too: next at s[k + 1] (and later).
  Complex output(const Complex* w, const Complex* past, const Complex* next) const {
    Complex y = output(w, past);
    for (int d = 0; d < kChannelSpan - 1; ++d) y -= ahead[d] * next[d];
    return y;
  }
};

// Relative error of a channel estimate, the least noise a design assumes.
constexpr float kEstimateError = 0.003f;

// pastDoubt: mean error power E|s - fed back|^2 of the symbols the feedback line takes out
// (0 for known symbols or right decisions): what the feedback leaves of them is interference.
// futureDoubt: the same for the later symbols whose expected values are taken out beforehand
// (1: nothing known of them, the plain DFE).
// The design for the feedback's doubt solves a system over the window's samples (its columns
// must be in it); with `exactDoubt` false, or where the doubt adds less than the noise, the
// doubt is taken as white noise of the power it leaves in the window instead, which keeps the
// smaller solve over the later symbols: about half the receiver's time at 2400 bit/s in noise,
// for outputs a little worse where most decisions fed back are in doubt.
MmseDfe designMmseDfe(const ChannelTaps& h, float noise, float pastDoubt = 0.0f, float futureDoubt = 1.0f,
                      bool exactDoubt = true);

}  // namespace rqvel

// The U-D update is most of the receiver's work; its inner loops only vectorise at -O3.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif
#include "equaliser.h"

#include <cmath>

namespace rqvel {

void Equaliser::reset() {
  leak_ = kLeak;
  alpha_[0] = kAlpha0;
  resetRlsState();
  taps_.fill(Complex(0.0f, 0.0f));
}

// Leaves the taps alone, so the filter keeps its response while the update starts again from an
// identity factorisation.
void Equaliser::resetRlsState() {
  for (auto& col : utRe_) col.fill(0.0f);
  for (auto& col : utIm_) col.fill(0.0f);
  d_.fill(1.0f);
}

// The leak is copied after reset(), which would put kLeak back. `forward` must be another object,
// since reset() clears this one's taps before they are read.
void Equaliser::startAsReverseOf(const Equaliser& forward) {
  reset();
  leak_ = forward.leak_;
  for (int i = 0; i < kForwardTaps; ++i) taps_[i] = forward.taps_[kForwardTaps - 1 - i];
}

// The negated comparison also catches NaN, which a plain d > kMaxDiagonal would let through.
bool Equaliser::factorisationDiverging() const {
  for (float d : d_)
    if (!(d <= kMaxDiagonal)) return true;
  return false;
}

// Leaves the window in input_, next to the feedback references, for update() to use. The order per
// symbol is therefore filter(), update(), pushFeedback().
Complex Equaliser::filter(const Complex* x) {
  for (int i = 0; i < kForwardTaps; ++i) input_[i] = x[i];
  float re = 0.0f, im = 0.0f;
  for (int i = 0; i < kTaps; ++i) {
    const float tr = taps_[i].real(), ti = taps_[i].imag();
    const float xr = input_[i].real(), xi = input_[i].imag();
    re += tr * xr - ti * xi;
    im += tr * xi + ti * xr;
  }
  return Complex(re, im);
}

void Equaliser::pushFeedback(Complex reference) {
  // Runs from the oldest entry down so that none is overwritten before it is copied; the newest
  // reference lands at index 32.
  for (int i = kTaps - 1; i > kForwardTaps; --i) input_[i] = input_[i - 1];
  input_[kForwardTaps] = reference;
}

void Equaliser::shiftForwardTaps(int samples) {
  std::array<Complex, kForwardTaps> old;
  for (int i = 0; i < kForwardTaps; ++i) old[i] = taps_[i];
  for (int i = 0; i < kForwardTaps; ++i) {
    const int from = i + samples;
    // With samples = 2, tap 0 takes old tap 2 and taps 30 and 31 become zero.
    taps_[i] = (from >= 0 && from < kForwardTaps) ? old[from] : Complex(0.0f, 0.0f);
  }
}

float Equaliser::forwardCentroid() const {
  double total = 0.0, moment = 0.0;
  for (int i = 0; i < kForwardTaps; ++i) {
    const double p = std::norm(taps_[i]);
    total += p;
    moment += p * i;
  }
  // Taps that are not finite also give -1, so a caller never gets a NaN position.
  if (!(total > 0.0) || !std::isfinite(total)) return -1.0f;
  return static_cast<float>(moment / total);
}

void Equaliser::update(Complex e, float noiseScale) {
  // The noise term starts every denominator below: a decided symbol raises it from 0.008 to 0.032,
  // which lowers the gain. Being positive, it also prevents a division by zero on silent input.
  alpha_[0] = kAlpha0 * noiseScale;
  // Conjugated regressor.
  std::array<float, kTaps> xr, xi;
  for (int i = 0; i < kTaps; ++i) {
    xr[i] = input_[i].real();
    xi[i] = -input_[i].imag();
  }

  // f = conj(x) + U^T conj(x), strictly upper part only.
  for (int i = 0; i < kTaps; ++i) {
    const float* ur = utRe_[i].data();
    const float* ui = utIm_[i].data();
    float ar = xr[i], ai = xi[i];
    for (int j = 0; j < i; ++j) {
      ar += ur[j] * xr[j] - ui[j] * xi[j];
      ai += ur[j] * xi[j] + ui[j] * xr[j];
    }
    fRe_[i] = ar;
    fIm_[i] = ai;
  }
  for (int i = 0; i < kTaps; ++i) {
    gRe_[i] = d_[i] * fRe_[i];
    gIm_[i] = d_[i] * fIm_[i];
  }
  for (int i = 1; i <= kTaps; ++i)
    alpha_[i] = alpha_[i - 1] + d_[i - 1] * (fRe_[i - 1] * fRe_[i - 1] + fIm_[i - 1] * fIm_[i - 1]);

  const float a = leak_;
  // Needs the complete sum alpha_[kTaps], so the alphas are finished before any column changes.
  // With no input energy the alpha ratios are 1 and d grows by 1.007 a step, from 1 to
  // kMaxDiagonal in about 3960 steps.
  const float b = a * alpha_[kTaps];
  float k = 1.0f / (alpha_[1] + b);
  d_[0] = d_[0] * (1.0f + a) * (alpha_[0] + b) * k;
  for (int j = 1; j < kTaps; ++j) {
    // Uses the k of the previous column, so it must come before k moves on.
    const float lr = -fRe_[j] * k, li = -fIm_[j] * k;
    k = 1.0f / (alpha_[j + 1] + b);
    d_[j] = d_[j] * (1.0f + a) * (alpha_[j] + b) * k;
    float* ur = utRe_[j].data();
    float* ui = utIm_[j].data();
    const float gjr = gRe_[j], gji = gIm_[j];
    float* gr = gRe_.data();
    float* gi = gIm_.data();
    for (int m = 0; m < j; ++m) {
      const float u0 = ur[m], u1 = ui[m];
      // U[m][j] += lambda * conj(g[m]); g[m] += g[j] * conj(u)
      ur[m] = u0 + lr * gr[m] + li * gi[m];
      ui[m] = u1 + li * gr[m] - lr * gi[m];
      // Takes the old u0 and u1, not the elements just stored; after the last column g is the
      // unscaled gain vector.
      const float nr = gr[m] + gjr * u0 + gji * u1;
      const float ni = gi[m] + gji * u0 - gjr * u1;
      gr[m] = nr;
      gi[m] = ni;
    }
  }
  gain_ = k;
  // taps += k * e * g
  const float er = e.real() * k, ei = e.imag() * k;
  for (int i = 0; i < kTaps; ++i)
    taps_[i] += Complex(er * gRe_[i] - ei * gIm_[i], er * gIm_[i] + ei * gRe_[i]);
}

}  // namespace rqvel

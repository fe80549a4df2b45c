#include "equaliser.h"

namespace rqvel {

void Equaliser::reset() {
  leak_ = kLeak;
  alpha_[0] = kAlpha0;
  resetRlsState();
  taps_.fill(Complex(0.0f, 0.0f));
}

void Equaliser::resetRlsState() {
  for (auto& col : ut_) col.fill(Complex(0.0f, 0.0f));
  d_.fill(1.0f);
}

Complex Equaliser::filter(const Complex* x) {
  for (int i = 0; i < kForwardTaps; ++i) input_[i] = x[i];
  Complex y(0.0f, 0.0f);
  for (int i = 0; i < kTaps; ++i) y += taps_[i] * input_[i];
  return y;
}

void Equaliser::pushFeedback(Complex reference) {
  for (int i = kTaps - 1; i > kForwardTaps; --i) input_[i] = input_[i - 1];
  input_[kForwardTaps] = reference;
}

void Equaliser::update(Complex e) {
  std::array<Complex, kTaps> xc;
  for (int i = 0; i < kTaps; ++i) xc[i] = std::conj(input_[i]);

  for (int i = 0; i < kTaps; ++i) {
    Complex acc = xc[i];
    const auto& col = ut_[i];
    for (int j = 0; j < i; ++j) acc += col[j] * xc[j];
    f_[i] = acc;
  }
  for (int i = 0; i < kTaps; ++i) g_[i] = d_[i] * f_[i];
  for (int i = 1; i <= kTaps; ++i) alpha_[i] = alpha_[i - 1] + d_[i - 1] * std::norm(f_[i - 1]);

  const float a = leak_;
  const float b = a * alpha_[kTaps];
  float k = 1.0f / (alpha_[1] + b);
  d_[0] = d_[0] * (1.0f + a) * (alpha_[0] + b) * k;
  for (int j = 1; j < kTaps; ++j) {
    const Complex lambda = -f_[j] * k;
    k = 1.0f / (alpha_[j + 1] + b);
    d_[j] = d_[j] * (1.0f + a) * (alpha_[j] + b) * k;
    auto& col = ut_[j];
    const Complex gj = g_[j];
    for (int m = 0; m < j; ++m) {
      const Complex u = col[m];
      col[m] = u + lambda * std::conj(g_[m]);
      g_[m] += gj * std::conj(u);
    }
  }
  gain_ = k;
  for (int i = 0; i < kTaps; ++i) taps_[i] += k * (e * g_[i]);
}

}  // namespace rqvel

#include "sample_convert.h"

#include <cmath>

namespace rqvel {

const std::array<float, 55> Interpolator::kTaps = {
    0.000941f,  0.000852f,  0.000534f,  -7.2e-05f,  -0.000965f, -0.001999f, -0.002839f, -0.003012f,
    -0.002066f, 0.000206f,  0.003551f,  0.007157f,  0.009752f,  0.009923f,  0.006604f,  -0.000413f,
    -0.0101f,   -0.020129f, -0.027208f, -0.027776f, -0.018944f, 0.000594f,  0.029931f,  0.065809f,
    0.103079f,  0.135689f,  0.157963f,  0.165873f,  0.157963f,  0.135689f,  0.103079f,  0.065809f,
    0.029931f,  0.000594f,  -0.018944f, -0.027776f, -0.027208f, -0.020129f, -0.0101f,   -0.000413f,
    0.006604f,  0.009923f,  0.009752f,  0.007157f,  0.003551f,  0.000206f,  -0.002066f, -0.003012f,
    -0.002839f, -0.001999f, -0.000965f, -7.2e-05f,  0.000534f,  0.000852f,  0.000941f,
};

void Interpolator::process(const float* in, int count, float* out) {
  for (int n = 0; n < count; ++n) {
    for (int i = 0; i < 10; ++i) delay_[i] = delay_[i + 1];
    delay_[10] = 5.0f * in[n];
    // Output j of each group of five takes phase 4 - j: with the newest sample at entry 10,
    // phase j would put the five outputs in reverse time order and leave images of the signal
    // only 4..13 dB down around 7.8, 11.4, 17.4 and 21 kHz.
    for (int j = 0; j < 5; ++j) {
      float y = 0.0f;
      for (int i = 0; i <= 10; ++i) y += kTaps[(4 - j) + 5 * i] * delay_[i];
      *out++ = limit(y);
    }
  }
}

namespace {

constexpr int kDecimatorTaps = 127;
constexpr double kPi = 3.14159265358979323846;

double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < 1e-12 * sum) break;
  }
  return sum;
}

// Kaiser-windowed sinc, cut-off midway between 3.3 kHz and 4.8 kHz, about 65 dB stop band.
std::vector<float> designAntiAlias() {
  const double fc = 4050.0 / kSoundCardRate;
  const double beta = 6.2;
  const int m = kDecimatorTaps - 1;
  std::vector<double> h(kDecimatorTaps);
  double sum = 0.0;
  for (int n = 0; n < kDecimatorTaps; ++n) {
    const double k = n - m / 2.0;
    const double sinc = k == 0.0 ? 2.0 * fc : std::sin(2.0 * kPi * fc * k) / (kPi * k);
    const double r = 2.0 * n / m - 1.0;
    h[n] = sinc * besselI0(beta * std::sqrt(1.0 - r * r)) / besselI0(beta);
    sum += h[n];
  }
  std::vector<float> taps(kDecimatorTaps);
  for (int n = 0; n < kDecimatorTaps; ++n) taps[n] = static_cast<float>(h[n] / sum);
  return taps;
}

}  // namespace

Decimator::Decimator() : taps_(designAntiAlias()) { reset(); }

void Decimator::reset() { history_.assign(taps_.size() - 1, 0.0f); }

float Decimator::filterAt(const float* newest) const {
  // newest points at the latest sample; the filter is symmetric, so direction does not matter.
  float acc = 0.0f;
  for (size_t k = 0; k < taps_.size(); ++k) acc += taps_[k] * newest[-static_cast<long>(k)];
  return acc;
}

void Decimator::process(const float* in, int count, float* out) {
  const size_t keep = taps_.size() - 1;
  history_.resize(keep);
  history_.insert(history_.end(), in, in + count);
  for (int n = 0; n + kRateFactor <= count; n += kRateFactor) *out++ = filterAt(&history_[keep + n]);
  history_.erase(history_.begin(), history_.end() - static_cast<long>(keep));
}

void Decimator::process(const int16_t* in, int count, int16_t* out) {
  scratchIn_.assign(in, in + count);
  scratchOut_.resize(static_cast<size_t>(count / kRateFactor));
  process(scratchIn_.data(), count, scratchOut_.data());
  for (size_t i = 0; i < scratchOut_.size(); ++i) out[i] = roundToPcm16(scratchOut_[i]);
}

int16_t roundToPcm16(float v) {
  if (std::isnan(v)) return 0;
  const float r = std::nearbyint(v);
  return static_cast<int16_t>(r > 32767.0f ? 32767.0f : (r < -32768.0f ? -32768.0f : r));
}

int16_t toPcm16(float v) {
  // Past full scale a 16-bit store would wrap round and flip the sample's sign: saturate.
  if (v >= 1.0f) return 32767;
  if (v <= -1.0f) return -32768;
  if (v >= 0.0f) return static_cast<int16_t>(static_cast<uint16_t>(static_cast<long>(v * 32767.0f) & 0xFFFF));
  const uint16_t mag = static_cast<uint16_t>(static_cast<long>(-v * 32767.0f) & 0xFFFF);
  return static_cast<int16_t>(static_cast<uint16_t>(~mag));
}

void toPcm16AtLevel(const float* in, int count, double levelPercent, int16_t* out) {
  const float scale = static_cast<float>(levelPercent) / 100.0f;
  for (int i = 0; i < count; ++i) out[i] = toPcm16(in[i] * scale);
}

}  // namespace rqvel

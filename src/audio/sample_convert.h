// Sample-rate conversion and sample format between the modem (9600 samples/s floats) and the
// sound card (48000 samples/s, signed 16-bit).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace rqvel {

constexpr int kSoundCardRate = 48000;
constexpr int kRateFactor = 5;

// 9600 -> 48000 samples/s through a 55-tap filter in five phases (impulse response: 5 * taps). Each output above 0.999999 is
// scaled by 0.1 and, if still above, reduced by 1.0 (negative values pass unchanged). The delay
// line runs on across calls.
class Interpolator {
 public:
  static const std::array<float, 55> kTaps;
  // Writes 5 * count samples to out.
  void process(const float* in, int count, float* out);
  void reset() { delay_.fill(0.0f); }
  // The output limiter: 1.2 -> 0.12, 12.0 -> 0.2, negative values unchanged.
  static float limit(float y) {
    if (y > 0.999999f) {
      y *= 0.1f;
      if (y > 0.999999f) y -= 1.0f;
    }
    return y;
  }

 private:
  std::array<float, 11> delay_{};
};

// 48000 -> 9600 samples/s: an anti-alias low-pass (flat to 3.3 kHz, at least 60 dB down from
// 4.8 kHz, where aliases would fold back into the modem band), then every 5th sample.
// Keeps its history across calls, so blocks of any size multiple of 5 join seamlessly.
class Decimator {
 public:
  Decimator();
  // count must be a multiple of 5; writes count / 5 samples.
  void process(const int16_t* in, int count, int16_t* out);
  void process(const float* in, int count, float* out);
  void reset();
  const std::vector<float>& taps() const { return taps_; }

 private:
  float filterAt(const float* newest) const;
  std::vector<float> taps_;
  std::vector<float> history_;  // last taps-1 input samples, then room for one block
  std::vector<float> scratchIn_;   // 16-bit blocks converted to float, reused across calls
  std::vector<float> scratchOut_;
};

// Sound card sample: trunc(v * 32767) for v >= 0, the one's complement of trunc(-v * 32767)
// below 0 (-1.0 -> -32768, -0.5 -> -16384). Values beyond +-1 saturate at 32767 / -32768
// instead of wrapping round to the opposite sign.
int16_t toPcm16(float v);

// A sample already in 16-bit scale, rounded to the nearest 16-bit value; values past full scale
// saturate, NaN becomes 0. How recorded and file samples enter the 16-bit receive path.
int16_t roundToPcm16(float v);

// Scales by the transmit level (percent) and converts: what is written to the sound card.
// 75 % of 0.5 gives 12287.
void toPcm16AtLevel(const float* in, int count, double levelPercent, int16_t* out);

}  // namespace rqvel

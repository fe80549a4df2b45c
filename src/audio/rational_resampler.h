// Sample-rate change of a sound file's samples, between any two rates (44.1 kHz to the modem's
// 9600/s, 8 kHz to the sound card's 48000/s), by libsoxr at its high quality: linear phase,
// flat to 91 % of the lower rate's Nyquist frequency, nothing folding back from above it. The
// filter's delay is taken out: output n lines up with input time n * inRate / outRate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct soxr;

namespace rqvel {

class RationalResampler {
 public:
  RationalResampler(int inRate, int outRate);
  ~RationalResampler();
  RationalResampler(const RationalResampler&) = delete;
  RationalResampler& operator=(const RationalResampler&) = delete;

  // Appends the outputs that the input so far makes computable.
  void process(const float* in, size_t count, std::vector<float>& out);
  // After the last input: appends the remaining outputs, ceil(inputs * outRate / inRate) in all.
  void finish(std::vector<float>& out);

 private:
  // Runs the converter on count inputs (none and in null: the end of the input).
  void run(const float* in, size_t count, std::vector<float>& out);

  soxr* soxr_ = nullptr;
  int inRate_, outRate_;
  int64_t inputs_ = 0;
  int64_t outputs_ = 0;
  std::vector<float> buffer_;
};

}  // namespace rqvel

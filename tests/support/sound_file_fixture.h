// Sound files in the sample formats other programs write (float, 24 and 32-bit integer, several
// channels, any rate), made with libsndfile for the readers under test.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace rqvel::test {

// Writes interleaved samples at full scale +-1 as a WAV of the given libsndfile sample format
// (SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, ...). False when the file could not be written.
inline bool writeSoundFile(const std::string& path, int rate, int channels, int sampleFormat,
                           const std::vector<float>& interleaved) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | sampleFormat;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  // Float files keep what they are given; integer ones are scaled from +-1.
  const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
  const bool ok = sf_writef_float(f, interleaved.data(), frames) == frames;
  return sf_close(f) == 0 && ok;
}

// A tone of the given amplitude (full scale 1).
inline std::vector<float> toneSamples(double hz, double amplitude, int rate, double seconds) {
  std::vector<float> x(static_cast<size_t>(seconds * rate));
  for (size_t n = 0; n < x.size(); ++n)
    x[n] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate));
  return x;
}

}  // namespace rqvel::test

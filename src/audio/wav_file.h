// Mono WAV files through libsndfile: the offline tools, the file audio backend and test fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rqvel {

struct WavData {
  int sampleRate = 0;
  std::vector<int16_t> samples;  // first channel only, 16-bit
};

// Reads a WAV (or any format libsndfile knows). On failure returns false and sets error to a
// message naming the file and the reason.
bool readWav(const std::string& path, WavData& out, std::string& error);

// Writes 16-bit mono PCM WAV. False with an error message on failure.
bool writeWav(const std::string& path, int sampleRate, const int16_t* samples, size_t count, std::string& error);

}  // namespace rqvel

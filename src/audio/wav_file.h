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

struct sf_private_tag;

namespace rqvel {

// A 16-bit mono PCM WAV written block by block, for recordings of unknown length.
class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter() { close(); }
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool open(const std::string& path, int sampleRate, std::string& error);
  bool write(const int16_t* samples, size_t count);
  void close();
  bool isOpen() const { return file_ != nullptr; }

 private:
  sf_private_tag* file_ = nullptr;
};

}  // namespace rqvel

// WAV files through libsndfile, whole: the offline tools' output, the file audio backend's
// recording and test fixtures. Reading block by block is SoundFileReader's and AudioFileSource's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rqvel {

struct WavData {
  int sampleRate = 0;
  std::vector<int16_t> samples;  // first channel only, 16-bit
};

// Reads a WAV (or any format libsndfile knows, any sample format) into memory. On failure
// returns false and sets error to a message naming the file and the reason.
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

  // With `headerAlways` the header is brought up to date after every write, so a reader (or a
  // crash) finds a whole file at any moment.
  bool open(const std::string& path, int sampleRate, std::string& error, bool headerAlways = false);
  // Writes into an open, seekable descriptor, which stays open after close().
  bool openDescriptor(int fd, int sampleRate, std::string& error);
  bool write(const int16_t* samples, size_t count);
  // False when the file could not be finished (its header holds the length).
  bool close();
  bool isOpen() const { return file_ != nullptr; }
  // Why the last write or close failed.
  const std::string& error() const { return error_; }

 private:
  sf_private_tag* file_ = nullptr;
  std::string error_;
};

}  // namespace rqvel

// A sound file as 16-bit mono samples at the rate the caller works at (the modem's 9600/s or the
// sound card's 48000/s), read block by block so that hours of recording take no more memory
// than a few blocks: one channel or the mix of all, converted from the file's own rate (48000/s
// to 9600/s through the sound path's Decimator, other rates through a RationalResampler).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rational_resampler.h"
#include "sample_convert.h"
#include "sound_file_reader.h"

namespace rqvel {

class AudioFileSource {
 public:
  // Below this a file cannot hold the modem's band (up to 3.3 kHz).
  static constexpr int kMinFileRate = 8000;

  // On failure returns false and sets error to a message naming the file and the reason.
  bool open(const std::string& path, int rate, ChannelSelect select, std::string& error) {
    return open(path, [rate](int) { return rate; }, select, error);
  }
  // The same with the rate chosen once the file's own rate is known.
  bool open(const std::string& path, const std::function<int(int fileRate)>& rateFor, ChannelSelect select,
            std::string& error);

  // Goes on reading from another file as if it followed this one without a break (a
  // recording cut into files): the rate conversion keeps its state. Only once this file has
  // ended, and for a file of the same rate read through the decimator or at the working rate
  // itself; false (the source then ended) with error set otherwise.
  bool continueWith(const std::string& path, std::string& error);

  // Writes up to count samples; fewer only at the end of the file (0 once it has ended).
  // -1 when reading failed (error() says why).
  long read(int16_t* out, long count);
  const std::string& error() const { return reader_.error(); }

  // open() failed on the file's contents (a format or a rate it cannot use), not on reaching it.
  bool badFormat() const { return badFormat_; }
  const SoundFileReader& file() const { return reader_; }
  int rate() const { return rate_; }
  // Samples beyond 16-bit full scale, saturated (float files may go past +-1).
  long long clippedSamples() const { return clipped_; }

 private:
  // Converts file blocks into pending_ until it holds wanted samples or the file has ended.
  bool fill(size_t wanted);
  void convert(const float* in, size_t count);

  SoundFileReader reader_;
  ChannelSelect select_ = ChannelSelect::Mix;
  int rate_ = 0;
  std::unique_ptr<Decimator> decimator_;
  std::unique_ptr<RationalResampler> resampler_;
  std::vector<float> block_;
  std::vector<float> undecimated_;  // fewer than 5 samples left over for the Decimator
  std::vector<float> pending_;      // converted, in 16-bit scale, not yet read
  size_t pendingAt_ = 0;
  bool ended_ = false;
  bool badFormat_ = false;
  long long clipped_ = 0;
};

}  // namespace rqvel

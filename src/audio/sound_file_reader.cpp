/*
 * Opens a path or standard input through libsndfile and delivers each frame as one sample, by
 * picking a channel or averaging them all. open() has to succeed before read() delivers anything,
 * and the channel count it stores is the stride of every later read. Opening errors go to the
 * caller's string, reading errors to error_.
 */
#include "sound_file_reader.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rqvel {

bool SoundFileReader::open(const std::string& path, ChannelSelect select, std::string& error) {
  close();
  formatUnknown_ = false;
  const bool standardInput = path == "-";
  name_ = standardInput ? "standard input" : path;
  // libsndfile's own words for these are "System error" texts; say them plainly.
  struct stat st{};
  if (!standardInput && ::stat(path.c_str(), &st) != 0) {
    error = name_ + ": " + std::strerror(errno);
    return false;
  }
  if (!standardInput && S_ISDIR(st.st_mode)) {
    error = name_ + " is a directory";
    return false;
  }
  SF_INFO info{};
  // SF_FALSE leaves the standard input descriptor open when the sound file is closed.
  file_ = standardInput ? sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE) : sf_open(path.c_str(), SFM_READ, &info);
  if (!file_) {
    // There is no handle after a failed open, so the null argument asks libsndfile for its global
    // error state.
    formatUnknown_ = sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT;
    error = name_ + ": " + sf_strerror(nullptr);
    return false;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    error = name_ + ": no channels or no sample rate in the file";
    // Closing here resets file_, so a read() after the refusal returns 0.
    close();
    return false;
  }
  if (select == ChannelSelect::Right && info.channels < 2) {
    error = name_ + " has one channel: there is no right channel";
    close();
    return false;
  }
  select_ = select;
  sampleRate_ = info.samplerate;
  channels_ = info.channels;
  // Through a pipe libsndfile cannot know the length and reports a huge count.
  frames_ = standardInput || info.frames >= SF_COUNT_MAX / 2 ? -1 : info.frames;
  error_.clear();
  return true;
}

void SoundFileReader::close() {
  if (file_) sf_close(file_);
  file_ = nullptr;
}

long SoundFileReader::read(float* out, long count) {
  if (!file_ || count <= 0) return 0;
  // Room for whole frames: 4096 stereo frames need 8192 floats.
  interleaved_.resize(static_cast<size_t>(count) * channels_);
  const sf_count_t got = sf_readf_float(file_, interleaved_.data(), count);
  // No frames can mean the end or a failure, and only the handle's error state tells them apart.
  if (got <= 0) {
    if (sf_error(file_) != SF_ERR_NO_ERROR) {
      error_ = name_ + ": " + sf_strerror(file_);
      return -1;
    }
    return 0;
  }
  const float* frame = interleaved_.data();
  for (sf_count_t i = 0; i < got; ++i, frame += channels_) {
    if (select_ == ChannelSelect::Left) {
      out[i] = frame[0];
    } else if (select_ == ChannelSelect::Right) {
      out[i] = frame[1];
    } else {
      float sum = 0.0f;
      for (int c = 0; c < channels_; ++c) sum += frame[c];
      // Dividing by the channel count keeps the mix within the range of its channels.
      out[i] = sum / static_cast<float>(channels_);
    }
  }
  return static_cast<long>(got);
}

}  // namespace rqvel

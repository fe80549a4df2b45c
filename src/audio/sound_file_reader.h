// Sound files read block by block through libsndfile: WAV in any sample format (8, 16, 24 and
// 32-bit integer, 32 and 64-bit float) and the other formats libsndfile knows, from a path or
// from standard input ("-"), as mono samples at full scale +-1.
#pragma once

#include <string>
#include <vector>

struct sf_private_tag;

namespace rqvel {

// Which channel of a file with several becomes the mono signal: the mean of all, the first or
// the second.
enum class ChannelSelect { Mix, Left, Right };

class SoundFileReader {
 public:
  SoundFileReader() = default;
  ~SoundFileReader() { close(); }
  SoundFileReader(const SoundFileReader&) = delete;
  SoundFileReader& operator=(const SoundFileReader&) = delete;

  // On failure returns false and sets error to a message naming the file and the reason.
  bool open(const std::string& path, ChannelSelect select, std::string& error);
  void close();

  int sampleRate() const { return sampleRate_; }
  int channels() const { return channels_; }
  // Frames in the file; -1 when not known (standard input).
  long long frames() const { return frames_; }
  // The file could be opened but libsndfile does not know its format.
  bool formatUnknown() const { return formatUnknown_; }
  // "standard input" or the path.
  const std::string& name() const { return name_; }

  // Reads up to count frames, each reduced to one sample; returns how many, 0 at the end of the
  // file, -1 when reading failed (error() says why).
  long read(float* out, long count);
  const std::string& error() const { return error_; }

 private:
  sf_private_tag* file_ = nullptr;
  ChannelSelect select_ = ChannelSelect::Mix;
  int sampleRate_ = 0;
  int channels_ = 0;
  long long frames_ = -1;
  bool formatUnknown_ = false;
  std::string name_;
  std::string error_;
  std::vector<float> interleaved_;
};

}  // namespace rqvel

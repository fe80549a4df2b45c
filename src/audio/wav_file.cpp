#include "wav_file.h"

#include <sndfile.h>

namespace rqvel {

bool readWav(const std::string& path, WavData& out, std::string& error) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    error = path + ": " + sf_strerror(nullptr);
    return false;
  }
  out.sampleRate = info.samplerate;
  out.samples.clear();
  const int channels = info.channels > 0 ? info.channels : 1;
  std::vector<int16_t> frame(static_cast<size_t>(channels) * 4096);
  for (;;) {
    const sf_count_t got = sf_readf_short(f, frame.data(), 4096);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i) out.samples.push_back(frame[static_cast<size_t>(i) * channels]);
  }
  sf_close(f);
  return true;
}

bool writeWav(const std::string& path, int sampleRate, const int16_t* samples, size_t count, std::string& error) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) {
    error = path + ": " + sf_strerror(nullptr);
    return false;
  }
  const sf_count_t written = sf_write_short(f, samples, static_cast<sf_count_t>(count));
  const bool ok = written == static_cast<sf_count_t>(count);
  if (!ok) error = path + ": " + sf_strerror(f);
  if (sf_close(f) != 0 && ok) {
    error = path + ": could not finish writing the file";
    return false;
  }
  return ok;
}

}  // namespace rqvel

namespace rqvel {

bool WavWriter::open(const std::string& path, int sampleRate, std::string& error) {
  close();
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  file_ = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file_) {
    error = path + ": " + sf_strerror(nullptr);
    return false;
  }
  return true;
}

bool WavWriter::write(const int16_t* samples, size_t count) {
  if (!file_) return false;
  return sf_write_short(file_, samples, static_cast<sf_count_t>(count)) == static_cast<sf_count_t>(count);
}

void WavWriter::close() {
  if (file_) sf_close(file_);
  file_ = nullptr;
}

}  // namespace rqvel

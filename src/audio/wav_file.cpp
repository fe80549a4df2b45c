#include "wav_file.h"

#include <sndfile.h>

#include "sample_convert.h"
#include "sound_file_reader.h"

namespace rqvel {

bool readWav(const std::string& path, WavData& out, std::string& error) {
  SoundFileReader reader;
  if (!reader.open(path, ChannelSelect::Left, error)) return false;
  out.sampleRate = reader.sampleRate();
  out.samples.clear();
  std::vector<float> block(4096);
  for (;;) {
    const long got = reader.read(block.data(), static_cast<long>(block.size()));
    if (got < 0) {
      error = reader.error();
      // Samples from the blocks read before the failure remain in out.
      return false;
    }
    if (got == 0) return true;
    // A sample of 0.5 becomes 16384. Full scale 1.0 becomes 32768, one above the int16_t maximum,
    // so the conversion is left to roundToPcm16().
    for (long i = 0; i < got; ++i) out.samples.push_back(roundToPcm16(block[i] * 32768.0f));
  }
}

bool writeWav(const std::string& path, int sampleRate, const int16_t* samples, size_t count, std::string& error) {
  WavWriter writer;
  if (!writer.open(path, sampleRate, error)) return false;
  const bool written = writer.write(samples, count);
  // close() stands first so that it runs even after a failed write; if it succeeds, error() still
  // holds the reason for the write failure.
  if (!writer.close() || !written) {
    error = path + ": " + writer.error();
    return false;
  }
  return true;
}

namespace {

// libsndfile words an operating system's failure "System error : No space left on device.":
// the system's own words are plainer.
std::string plainError(SNDFILE* file) {
  std::string text = sf_strerror(file);
  const std::string prefix = "System error : ";
  if (text.rfind(prefix, 0) == 0) text = text.substr(prefix.size());
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

SF_INFO monoPcm16(int sampleRate) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  return info;
}

}  // namespace

bool WavWriter::open(const std::string& path, int sampleRate, std::string& error, bool headerAlways) {
  close();
  SF_INFO info = monoPcm16(sampleRate);
  file_ = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file_) {
    error = path + ": " + sf_strerror(nullptr);
    return false;
  }
  if (headerAlways) sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  return true;
}

bool WavWriter::openDescriptor(int fd, int sampleRate, std::string& error) {
  close();
  SF_INFO info = monoPcm16(sampleRate);
  file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (!file_) {
    error = sf_strerror(nullptr);
    return false;
  }
  return true;
}

bool WavWriter::write(const int16_t* samples, size_t count) {
  if (!file_) return false;
  if (sf_write_short(file_, samples, static_cast<sf_count_t>(count)) == static_cast<sf_count_t>(count)) return true;
  error_ = plainError(file_);
  return false;
}

bool WavWriter::close() {
  if (!file_) return true;
  // libsndfile reports a failed header update only through the error state.
  sf_write_sync(file_);
  const bool ok = sf_error(file_) == SF_ERR_NO_ERROR;
  if (!ok) error_ = plainError(file_);
  const bool closed = sf_close(file_) == 0;
  if (ok && !closed) error_ = "the file could not be finished";
  file_ = nullptr;
  return ok && closed;
}

}  // namespace rqvel

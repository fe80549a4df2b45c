/*
 * Feeds a paced device from one sound file and records what it plays to another. The prepare
 * methods open the files, then record() and played() move the samples.
 */
#include "file_audio_device.h"

#include <algorithm>

#include "sample_convert.h"

namespace rqvel {

OpenResult FileAudioDevice::prepareInput() {
  // Without an input file, record() sees the end at once and never reads input_.
  finished_ = inputPath_.empty();
  if (inputPath_.empty()) return {};
  std::string error;
  if (!input_.open(inputPath_, kSoundCardRate, ChannelSelect::Mix, error))
    return {input_.badFormat() ? DeviceError::BadFormat : DeviceError::Other, error};
  return {};
}

OpenResult FileAudioDevice::prepareOutput() {
  if (outputPath_.empty()) return {};
  std::string error;
  if (!writer_.open(outputPath_, kSoundCardRate, error)) return {DeviceError::Other, error};
  return {};
}

void FileAudioDevice::played(const int16_t* samples, int count) {
  if (writer_.isOpen()) writer_.write(samples, static_cast<size_t>(count));
}

void FileAudioDevice::record(const int16_t*, int16_t* recorded, int count) {
  // A read error ends the input like the end of the file does.
  const long n = finished_ ? 0 : std::max(0L, input_.read(recorded, count));
  std::fill(recorded + n, recorded + count, int16_t{0});
  // A file that ends exactly on a block boundary counts as finished only at the next call.
  if (n < count) finished_ = true;
}

}  // namespace rqvel

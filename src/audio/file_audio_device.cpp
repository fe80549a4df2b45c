#include "file_audio_device.h"

#include <algorithm>

#include "sample_convert.h"

namespace rqvel {

OpenResult FileAudioDevice::prepareInput() {
  position_ = 0;
  finished_ = inputPath_.empty();
  input_ = {};
  if (inputPath_.empty()) return {};
  std::string error;
  if (!readWav(inputPath_, input_, error)) return {DeviceError::Other, error};
  if (input_.sampleRate != kSoundCardRate)
    return {DeviceError::BadFormat, inputPath_ + ": not 48000 samples/s"};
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
  const size_t left = input_.samples.size() - position_;
  const size_t n = std::min(left, static_cast<size_t>(count));
  std::copy_n(input_.samples.begin() + static_cast<long>(position_), n, recorded);
  std::fill(recorded + n, recorded + count, int16_t{0});
  position_ += n;
  if (position_ >= input_.samples.size()) finished_ = true;
}

}  // namespace rqvel

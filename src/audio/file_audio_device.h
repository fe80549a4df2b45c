// Sound from and to WAV files: input read block by block from a sound file of any rate and
// sample format (converted to 48000 samples/s mono; then silence once it has ended), output
// recorded to a file. Either path may be empty: no input file records silence,
// no output file plays into nothing.
#pragma once

#include <atomic>
#include <string>

#include "audio_file_source.h"
#include "paced_device.h"
#include "wav_file.h"

namespace rqvel {

class FileAudioDevice : public PacedDevice {
 public:
  FileAudioDevice(std::string inputPath, std::string outputPath, Pacing pacing = Pacing::RealTime)
      : PacedDevice(pacing), inputPath_(std::move(inputPath)), outputPath_(std::move(outputPath)) {}
  ~FileAudioDevice() override { stopInput(); }

  // True once every sample of the input file has been recorded.
  bool inputFinished() const { return finished_; }

 protected:
  std::string deviceName() const override { return "WAV File"; }
  OpenResult prepareInput() override;
  OpenResult prepareOutput() override;
  void finishOutput() override { writer_.close(); }
  void played(const int16_t* samples, int count) override;
  void record(const int16_t* played, int16_t* recorded, int count) override;

 private:
  std::string inputPath_;
  std::string outputPath_;
  AudioFileSource input_;
  std::atomic<bool> finished_{false};
  WavWriter writer_;
};

}  // namespace rqvel

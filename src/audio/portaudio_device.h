// Real sound cards through PortAudio: one input and one output stream (they may be different
// cards), 48000 samples/s mono int16. Device number = PortAudio device index, name = PortAudio
// device name, the default device = PortAudio's default.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "audio_device.h"
#include "input_block_filler.h"
#include "output_sample_queue.h"

typedef void PaStream;

namespace rqvel {

// A PortAudio error as an open result: invalid device -> BADDEVICEID, device unavailable ->
// ALLOCATED, and so on; errors without a fixed message keep PortAudio's text.
OpenResult fromPortAudioError(int paError);

class PortAudioDevice : public AudioDevice {
 public:
  PortAudioDevice();
  ~PortAudioDevice() override;
  PortAudioDevice(const PortAudioDevice&) = delete;
  PortAudioDevice& operator=(const PortAudioDevice&) = delete;

  std::vector<DeviceEntry> inputDevices() override;
  std::vector<DeviceEntry> outputDevices() override;

  OpenResult openInput(int index, InputHandler handler) override;
  void addInputBlock(AudioBlock* block) override;
  void startInput() override;
  void stopInput() override;
  void closeInput() override;

  OpenResult openOutput(int index) override;
  void writeOutput(const AudioBlock& block) override;
  void resetOutput() override { output_.clear(); }
  void pauseOutput() override { output_.setPaused(true); }
  void restartOutput() override { output_.setPaused(false); }
  void closeOutput() override;
  // What the callbacks took, less what the stream still holds on its way to the converter.
  int64_t outputSamplesDone() const override;

  // Recorded samples lost because no block was waiting for them.
  long long lostInputSamples() const { return filler_.lostSamples(); }

  // Stream callbacks (PortAudio's threads).
  void onInput(const int16_t* samples, unsigned long frames);
  void onOutput(int16_t* samples, unsigned long frames);

 private:
  bool initialised_ = false;
  std::mutex streamMutex_;
  PaStream* inputStream_ = nullptr;
  PaStream* outputStream_ = nullptr;
  InputHandler handler_;
  InputBlockFiller filler_;
  OutputSampleQueue output_;
  std::atomic<bool> inputRunning_{false};
  std::atomic<bool> inputOpen_{false};
  std::atomic<bool> outputOpen_{false};
  std::atomic<int64_t> outputLatencySamples_{0};
};

}  // namespace rqvel

// Base of the devices without sound hardware (loopback, WAV files): a clock thread plays one
// block of output and records one block of input per tick, either every 0.2 s like a sound
// card or as fast as the audio thread keeps up (then a tick waits until the previous blocks
// have been answered by output, so no input is ever dropped).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "audio_device.h"
#include "input_block_filler.h"
#include "output_sample_queue.h"

namespace rqvel {

enum class Pacing { RealTime, AsFastAsPossible };

class PacedDevice : public AudioDevice {
 public:
  explicit PacedDevice(Pacing pacing) : pacing_(pacing) {}
  ~PacedDevice() override;

  // One device each way, index 0 (or -1, the default).
  std::vector<DeviceEntry> inputDevices() override { return {{0, deviceName()}}; }
  std::vector<DeviceEntry> outputDevices() override { return {{0, deviceName()}}; }

  OpenResult openInput(int index, InputHandler handler) override;
  void addInputBlock(AudioBlock* block) override;
  void startInput() override;
  void stopInput() override;
  void closeInput() override;

  OpenResult openOutput(int index) override;
  void writeOutput(const AudioBlock& block) override;
  void resetOutput() override { output_.clear(); }
  void pauseOutput() override { output_.setPaused(true); }
  void restartOutput() override;
  void closeOutput() override;
  // By the device's own clock: a block has been played when the tick after the one that took
  // it comes.
  int64_t outputSamplesDone() const override { return finished_; }
  bool outrunsRealTime() const override { return pacing_ == Pacing::AsFastAsPossible; }

  long long ticks() const { return ticks_; }

 protected:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kBlockPeriod{200};

  virtual std::string deviceName() const = 0;
  virtual OpenResult prepareInput() { return {}; }
  virtual void finishInput() {}
  virtual OpenResult prepareOutput() { return {}; }
  virtual void finishOutput() {}
  // Waits until the next tick is due; false when the device is stopping. By default a tick
  // comes every 0.2 s from the start, or as soon as the audio thread has answered the last.
  virtual bool awaitTick();
  // Waits for the device's wake-ups (a block handed over, output written) until `ready` holds
  // or `until` has come; false when the device is stopping.
  bool waitFor(TimePoint until, const std::function<bool()>& ready);
  // The audio thread has a block to fill and has answered the last one with output.
  bool audioThreadReady() const { return mayTick(); }
  bool stopping() const { return stop_; }
  // One tick: what the output played (silence where nothing was queued) and the block the
  // input records.
  virtual void played(const int16_t* samples, int count) = 0;
  virtual void record(const int16_t* played, int16_t* recorded, int count) = 0;

 private:
  void clockLoop();
  bool mayTick() const;

  const Pacing pacing_;
  InputHandler handler_;
  InputBlockFiller filler_;
  OutputSampleQueue output_;
  std::atomic<bool> inputOpen_{false};
  std::atomic<bool> outputOpen_{false};
  std::atomic<bool> stop_{false};
  std::atomic<long long> ticks_{0};
  std::atomic<int64_t> finished_{0};
  std::mutex playMutex_;  // the clock thread plays while the output may be closing
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  std::thread clock_;
  TimePoint nextRealTick_{};
  std::array<int16_t, kBlockSamples> playedBlock_{};
  std::array<int16_t, kBlockSamples> recordedBlock_{};
};

}  // namespace rqvel

// Sound streaming: the input shuttle thread and the audio processing thread between one sound
// device pair and the modem. Every 0.2 s input block is low-passed and decimated to 9600/s and
// handed to the receiver (unless transmitting without duplex); then exactly one output block
// follows, the next transmit block interpolated to 48000/s at the transmit level, or silence.
// The output is therefore clocked by the input.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio_block.h"
#include "audio_client.h"
#include "audio_device.h"
#include "audio_settings.h"
#include "audio_stats.h"
#include "audio_tap.h"
#include "block_pointer_queue.h"
#include "sample_convert.h"

namespace rqvel {

class AudioEngine {
 public:
  using TextCallback = std::function<void(const std::string& text)>;
  // The body of the data-port polling thread; it runs until the flag turns true.
  using CompanionBody = std::function<void(const std::atomic<bool>& stop)>;

  // The engine reads and updates settings (device ids fall back to -1 when a device fails);
  // all three references must outlive it.
  AudioEngine(AudioDevice& device, AudioClient& client, AudioSettings& settings);
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // Warning boxes (no caption, warning icon) for device open failures.
  void setWarningCallback(TextCallback cb) { warning_ = std::move(cb); }
  // EV_TEXT-style event lines ("\r\n" terminated), e.g. input overruns.
  void setEventLineCallback(TextCallback cb) { eventLine_ = std::move(cb); }
  void setCompanionThread(CompanionBody body) { companionBody_ = std::move(body); }
  // Called over and over while stopAudio waits for the audio threads to end: a user-interface
  // caller serves its pending window updates here, since an ending thread may wait on one.
  void setStopWaitHook(std::function<void()> hook) { stopWaitHook_ = std::move(hook); }
  // Called once, on the engine's own thread, when the input device stopped delivering audio
  // for the stall limit (a sound card unplugged, a driver that died): the caller unkeys the
  // radio. restartAudio() then tries to bring the devices back.
  void setInputFailureCallback(TextCallback cb) { inputFailure_ = std::move(cb); }
  void setInputStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }
  // Sees every input block and the output block written in answer (see audio_tap.h). Added
  // before startAudio; it must outlive the engine's audio.
  void addTap(AudioTap& tap) { taps_.push_back(&tap); }

  void startAudio();
  void stopAudio();
  bool running() const { return running_; }
  // Discards all output still queued at the device and writes two blocks of silence.
  void flushAudioOutput();
  // The input has failed and no audio came since: restartAudio() is due.
  bool inputFailed() const { return inputFailed_; }
  // Closes and reopens the devices after a failure, without warning boxes: a device still
  // missing is left to the next attempt.
  void restartAudio();
  // Running, but a device did not open (no card, a card taken by another program): nothing
  // can be played, and without input nothing clocks the output.
  bool devicesMissing() const { return running_ && (!inputOpened_ || !outputOpened_); }
  // Opens the devices again, saying nothing about those still missing; true when both are open.
  bool retryMissingDevices();

  // Returns once the device has played the newest transmit block written to it (its last
  // sample on the air), or at `limit`, or when the output goes away. At once when no transmit
  // block was written or the device cannot tell.
  void waitUntilTransmitPlayed(std::chrono::milliseconds limit);

  void setDuplex(int duplex);
  int duplex() const { return duplex_.load(); }
  void setTransmitting(int transmitting) { transmitting_ = transmitting; }
  bool isTransmitting() const { return transmitting_.load() != 0; }
  // The level takes effect with the next output block; it is also stored in the settings.
  void setTxLevelPercent(double percent);

  bool inputOpened() const { return inputOpened_; }
  bool outputOpened() const { return outputOpened_; }
  AudioStats stats() const { return stats_.snapshot(); }

  // Input blocks that may wait for processing: the rest of the ring belongs to the device and
  // to the block being processed.
  static constexpr int kMaxWaitingBlocks = kRingBlocks - kBlocksWithInputDevice - 1;

 private:
  void openAudioDevices();
  OpenResult openChosenInput();
  OpenResult openChosenOutput();
  void queueInputBlock();
  void onInputBlock(AudioBlock* block);
  void shuttleLoop();
  void processingLoop();
  void processBlock(AudioBlock& block);
  float* waitForTxBlock();
  // Returns the samples as written to the device.
  const int16_t* writeOutputBlock(const float* samples, std::chrono::steady_clock::time_point inputStamp);
  void dropOldestWaiting();
  void showWarning(const std::string& text);
  int indexByName(const std::vector<DeviceEntry>& devices, const std::string& name, const char* what);
  void checkInputStall();
  void noteInputRunningAgain();
  void startCompanion();
  void waitForAudioThreads();

  AudioDevice& device_;
  AudioClient& client_;
  AudioSettings& settings_;
  TextCallback warning_;
  TextCallback eventLine_;
  TextCallback inputFailure_;
  std::chrono::milliseconds stallLimit_{5000};
  std::atomic<std::chrono::steady_clock::rep> lastInputAt_{0};
  std::atomic<bool> inputFailed_{false};
  std::atomic<bool> quietWarnings_{false};
  std::atomic<bool> silentWarnings_{false};
  // Stops and starts the devices with `hush` (one of the two above) set meanwhile; true when
  // both opened.
  bool reopenDevices(std::atomic<bool>& hush);
  // Samples written to the output since it opened, and that count after the newest transmit
  // block (-1: none since the output opened).
  std::atomic<int64_t> outputWritten_{0};
  std::atomic<int64_t> transmitEnd_{-1};
  CompanionBody companionBody_;
  std::function<void()> stopWaitHook_;
  std::mutex companionMutex_;
  std::vector<AudioTap*> taps_;
  bool tapsStarted_ = false;

  std::unique_ptr<AudioBlockRing> inputRing_;
  std::unique_ptr<AudioBlockRing> outputRing_;
  std::unique_ptr<BlockPointerQueue> returnedInput_;
  std::unique_ptr<BlockPointerQueue> toProcess_;
  std::mutex outputMutex_;  // the processing thread and flushAudioOutput both write output

  std::atomic<bool> inputOpened_{false};
  std::atomic<bool> outputOpened_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> stopShuttle_{false};
  std::atomic<bool> stopProcessing_{false};
  std::atomic<bool> stopCompanion_{false};
  std::atomic<bool> companionRunning_{false};
  std::atomic<bool> shuttleEnded_{true};
  std::atomic<bool> processingEnded_{true};
  std::atomic<int> duplex_{0};
  std::atomic<int> transmitting_{0};
  std::atomic<double> txLevelPercent_{75.0};
  std::atomic<bool> running_{false};
  // start and stop may come from the user-interface thread and from the data-port thread (remote
  // exit); the wait hook may even re-enter stopAudio while a stop is under way.
  std::recursive_mutex lifecycleMutex_;
  bool stopping_ = false;

  std::thread shuttle_;
  std::thread processing_;
  std::thread companion_;

  Decimator decimator_;
  Interpolator interpolator_;  // its delay line runs on across blocks, transmissions and reopens
  std::array<int16_t, kModemBlockSamples> decimated_{};
  std::array<float, kBlockSamples> interpolated_{};
  std::array<float, kBlockSamples> silence_{};
  AudioStatsCounters stats_;
};

}  // namespace rqvel

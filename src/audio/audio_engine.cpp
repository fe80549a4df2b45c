#include "audio_engine.h"

#include "device_names.h"

#include <time.h>

#include <cstdio>
#include <thread>

namespace rqvel {

namespace {

// CPU time of the calling thread, so sleeping does not count. Only the difference of two readings
// on the same thread means anything.
int64_t threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The longest an idle loop waits before it looks at its stop flag again; it also sets how often
// the shuttle checks for a stalled input.
constexpr std::chrono::milliseconds kQueueWait{20};

}  // namespace

AudioEngine::AudioEngine(AudioDevice& device, AudioClient& client, AudioSettings& settings)
    : device_(device), client_(client), settings_(settings) {}

AudioEngine::~AudioEngine() {
  stopAudio();
  {
    std::lock_guard lock(companionMutex_);
    stopCompanion_ = true;
  }
  // stopAudio does not wait for the companion, but that thread uses members of this object, so it
  // has to be waited for here.
  if (companion_.joinable() && companion_.get_id() != std::this_thread::get_id()) companion_.join();
  else if (companion_.joinable()) companion_.detach();
}

void AudioEngine::setDuplex(int duplex) {
  duplex_ = duplex;
  settings_.duplex = duplex;
  device_.setDuplex(duplex == 1);
}

void AudioEngine::setTxLevelPercent(double percent) {
  txLevelPercent_ = percent;
  settings_.txLevelPercent = percent;
}

void AudioEngine::startAudio() {
  std::lock_guard life(lifecycleMutex_);
  if (running_ || stopping_) return;
  inputRing_ = std::make_unique<AudioBlockRing>();
  outputRing_ = std::make_unique<AudioBlockRing>();
  duplex_ = settings_.duplex;
  device_.setDuplex(duplex_ == 1);
  txLevelPercent_ = settings_.txLevelPercent;
  closing_ = false;
  stopShuttle_ = false;
  stopProcessing_ = false;
  lastInputAt_ = std::chrono::steady_clock::now().time_since_epoch().count();
  openAudioDevices();
  // Without input nothing clocks the output: a transmission would wait for ever to drain.
  // Without output it would key the radio for a message nobody hears.
  client_.discardTxOutput(!inputOpened_ || !outputOpened_);
  tapsStarted_ = inputOpened_;
  if (tapsStarted_)
    for (AudioTap* tap : taps_) tap->audioStarted();

  shuttleEnded_ = false;
  processingEnded_ = false;
  shuttle_ = std::thread([this] {
    shuttleLoop();
    shuttleEnded_ = true;
  });
  processing_ = std::thread([this] {
    processingLoop();
    processingEnded_ = true;
  });
  startCompanion();
  running_ = true;
}

void AudioEngine::startCompanion() {
  std::lock_guard lock(companionMutex_);
  stopCompanion_ = false;
  if (!companionBody_ || companionRunning_) return;  // an earlier one sees the cleared flag and goes on
  // The old thread cleared companionRunning_ under this mutex and needs it no more, so joining
  // while holding it cannot deadlock.
  if (companion_.joinable()) companion_.join();
  companionRunning_ = true;
  companion_ = std::thread([this] {
    for (;;) {
      // Runs without the mutex, so that stopAudio can set the flag meanwhile. The body gets the
      // flag to know when to return.
      companionBody_(stopCompanion_);
      std::lock_guard relock(companionMutex_);
      // Flag and companionRunning_ are handled under one lock: startCompanion finds either a
      // thread that will go on or one that has finished, never one about to quit unnoticed.
      if (stopCompanion_) {
        companionRunning_ = false;
        return;
      }
    }
  });
}

void AudioEngine::stopAudio() {
  std::lock_guard life(lifecycleMutex_);
  if (!running_ || stopping_) return;
  stopping_ = true;
  // Nobody will play what the transmitter still makes: let a running transmission drain and end.
  client_.discardTxOutput(true);
  closing_ = true;
  {
    std::lock_guard lock(outputMutex_);
    if (outputOpened_) {
      device_.pauseOutput();
      device_.resetOutput();
      device_.closeOutput();
      outputOpened_ = false;
    }
  }
  if (inputOpened_) {
    device_.stopInput();
    device_.closeInput();
    inputOpened_ = false;
  }
  stopShuttle_ = true;
  stopProcessing_ = true;
  {
    std::lock_guard lock(companionMutex_);
    stopCompanion_ = true;  // the polling thread holds no blocks and is not waited for
  }
  returnedInput_->wake();
  toProcess_->wake();
  waitForAudioThreads();
  if (tapsStarted_)
    for (AudioTap* tap : taps_) tap->audioStopped();
  tapsStarted_ = false;
  returnedInput_.reset();
  toProcess_.reset();
  inputRing_.reset();
  outputRing_.reset();
  running_ = false;
  stopping_ = false;
}

void AudioEngine::waitForAudioThreads() {
  // Polls the ended flags instead of joining directly, so that the hook can run on this thread
  // while the audio threads finish.
  while (!shuttleEnded_ || !processingEnded_) {
    if (stopWaitHook_) stopWaitHook_();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  shuttle_.join();
  processing_.join();
}

void AudioEngine::showWarning(const std::string& text) {
  if (silentWarnings_) return;
  if (quietWarnings_) {
    if (eventLine_) eventLine_(text + "\r\n");
    return;
  }
  if (warning_) warning_(text);
}

bool AudioEngine::reopenDevices(std::atomic<bool>& hush) {
  std::lock_guard life(lifecycleMutex_);
  hush = true;
  stopAudio();
  startAudio();
  hush = false;
  return inputOpened_ && outputOpened_;
}

void AudioEngine::restartAudio() { reopenDevices(quietWarnings_); }

bool AudioEngine::retryMissingDevices() { return reopenDevices(silentWarnings_); }

void AudioEngine::waitUntilTransmitPlayed(std::chrono::milliseconds limit) {
  const int64_t end = transmitEnd_;
  if (end < 0) return;
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (running_ && !closing_ && outputOpened_ && std::chrono::steady_clock::now() < giveUp) {
    const int64_t done = device_.outputSamplesDone();
    if (done < 0 || done >= end) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Shuttle thread: input blocks come every 0.2 s while the device works.
void AudioEngine::checkInputStall() {
  if (!inputOpened_ || closing_ || inputFailed_) return;
  const auto last = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastInputAt_.load()));
  if (std::chrono::steady_clock::now() - last < stallLimit_) return;
  // Makes this a single report per stall: the flag stays set, also over a restart, until a block
  // arrives and noteInputRunningAgain clears it.
  inputFailed_ = true;
  char line[160];
  std::snprintf(line, sizeof line,
                "Sound input stopped: no audio for %g s; radio unkeyed, reopening the sound devices\r\n",
                static_cast<double>(stallLimit_.count()) / 1000.0);
  if (inputFailure_) inputFailure_(line);
}

void AudioEngine::noteInputRunningAgain() {
  // Tests and clears in one step, so the message appears once after a stall and not for every
  // block.
  if (!inputFailed_.exchange(false)) return;
  if (eventLine_) eventLine_("Sound input running again\r\n");
}

void AudioEngine::openAudioDevices() {
  returnedInput_ = std::make_unique<BlockPointerQueue>();
  toProcess_ = std::make_unique<BlockPointerQueue>();
  inputOpened_ = false;
  outputOpened_ = false;

  const OpenResult in = openChosenInput();
  if (!in.ok()) {
    showWarning(openFailureMessage(true, in));
  } else {
    inputOpened_ = true;
    for (int i = 0; i < kBlocksWithInputDevice; ++i) queueInputBlock();
    device_.startInput();
  }

  const OpenResult out = openChosenOutput();
  if (!out.ok()) {
    showWarning(openFailureMessage(false, out));
  } else {
    std::lock_guard lock(outputMutex_);
    outputOpened_ = true;
    outputWritten_ = 0;
    transmitEnd_ = -1;
    device_.resetOutput();
    device_.pauseOutput();
  }
  if (outputOpened_) {
    // The output always runs 0.4 s of buffered signal ahead of the input.
    writeOutputBlock(silence_.data(), {});
    writeOutputBlock(silence_.data(), {});
    std::lock_guard lock(outputMutex_);
    device_.restartOutput();
  }
}

// A name that finds no device (a card unplugged) opens the default device, with an event line
// that lists the devices there are.
int AudioEngine::indexByName(const std::vector<DeviceEntry>& devices, const std::string& name, const char* what) {
  if (namesDefaultDevice(name)) return AudioDevice::kDefaultDevice;
  const DeviceNameMatch match = matchDeviceName(devices, name, what);
  if (match.index >= 0) return match.index;
  if (eventLine_) eventLine_(match.error + "; the default device is used\r\n");
  return AudioDevice::kDefaultDevice;
}

OpenResult AudioEngine::openChosenInput() {
  auto handler = [this](AudioBlock* block) { onInputBlock(block); };
  if (settings_.audioDeviceByNumber == 1) {
    OpenResult r = device_.openInput(settings_.inputDeviceId, handler);
    if (!r.ok()) {
      // The failed number is replaced in the settings too, so later starts go straight to the
      // default device.
      settings_.inputDeviceId = AudioDevice::kDefaultDevice;
      r = device_.openInput(AudioDevice::kDefaultDevice, handler);
    }
    return r;
  }
  const int index = indexByName(device_.inputDevices(), settings_.inputDeviceName, "Sound input");
  OpenResult r = device_.openInput(index, handler);
  // Unlike a number, the name stays in the settings, so the next start looks for that device
  // again. If the default was what failed, a second try is pointless.
  if (!r.ok() && index != AudioDevice::kDefaultDevice) r = device_.openInput(AudioDevice::kDefaultDevice, handler);
  return r;
}

OpenResult AudioEngine::openChosenOutput() {
  if (settings_.audioDeviceByNumber == 1) {
    OpenResult r = device_.openOutput(settings_.outputDeviceId);
    if (!r.ok()) {
      settings_.outputDeviceId = AudioDevice::kDefaultDevice;
      r = device_.openOutput(AudioDevice::kDefaultDevice);
    }
    return r;
  }
  const int index = indexByName(device_.outputDevices(), settings_.outputDeviceName, "Sound output");
  OpenResult r = device_.openOutput(index);
  if (!r.ok() && index != AudioDevice::kDefaultDevice) r = device_.openOutput(AudioDevice::kDefaultDevice);
  return r;
}

void AudioEngine::queueInputBlock() {
  AudioBlock* block = inputRing_->takeFree();
  if (!block) return;  // cannot happen: waiting blocks are capped below the ring size
  if (inputOpened_) device_.addInputBlock(block);
  else block->inUse = false;
}

// Device thread: only moves the pointer on.
void AudioEngine::onInputBlock(AudioBlock* block) {
  if (!block || closing_) return;
  ++stats_.inputBlocks;
  block->stamp = std::chrono::steady_clock::now();
  lastInputAt_ = block->stamp.time_since_epoch().count();
  if (!returnedInput_->push(block)) {
    // With the queue full this audio is lost, but the block must be released or it would stay
    // marked for the rest of the run.
    block->inUse = false;
    ++stats_.lostInputBlocks;
  }
}

void AudioEngine::dropOldestWaiting() {
  AudioBlock* oldest = toProcess_->pop();
  // The processing thread may have emptied the queue since the caller counted it; then there is
  // nothing to drop.
  if (!oldest) return;
  oldest->inUse = false;
  const long long count = ++stats_.overruns;
  if (eventLine_) {
    char line[96];
    std::snprintf(line, sizeof line, "Audio input overrun: %lld blocks dropped\r\n", count);
    eventLine_(line);
  }
}

void AudioEngine::shuttleLoop() {
  while (!stopShuttle_) {
    AudioBlock* block = returnedInput_->popWait(kQueueWait);
    if (!block) checkInputStall();
    else noteInputRunningAgain();
    // Takes everything that has arrived without waiting again. Each block passed on is replaced by
    // a free one, so the device keeps its supply.
    while (block && !stopShuttle_) {
      // Processing has fallen behind by all the ring can hold: lose the oldest audio rather
      // than let the device overwrite a block that is still waiting.
      if (toProcess_->count() >= kMaxWaitingBlocks) dropOldestWaiting();
      if (!toProcess_->push(block)) block->inUse = false;
      queueInputBlock();
      block = returnedInput_->pop();
    }
  }
}

void AudioEngine::processingLoop() {
  while (!stopProcessing_) {
    AudioBlock* block = toProcess_->popWait(kQueueWait);
    if (!block) continue;
    if (!closing_) {
      const int64_t cpu0 = threadCpuNs();
      processBlock(*block);
      stats_.processingCpuNs += threadCpuNs() - cpu0;
    }
    // Released only after processing, since the device may refill the block as soon as the mark is
    // gone.
    block->inUse = false;
  }
}

void AudioEngine::processBlock(AudioBlock& block) {
  if (duplex_ == 1 || transmitting_ == 0) {
    decimator_.process(block.samples.data(), kBlockSamples, decimated_.data());
    client_.receiveSamples(decimated_.data(), kModemBlockSamples);
    ++stats_.receivedBlocks;
  }
  float* tx = client_.takeTxBlock();
  if (!tx && transmitting_ != 0 && device_.outrunsRealTime()) tx = waitForTxBlock();
  const int16_t* played = nullptr;
  if (tx) {
    interpolator_.process(tx, kModemBlockSamples, interpolated_.data());
    client_.releaseTxBlock(tx);
    played = writeOutputBlock(interpolated_.data(), block.stamp);
    transmitEnd_ = outputWritten_.load();
    ++stats_.txBlocks;
  } else {
    played = writeOutputBlock(silence_.data(), block.stamp);
  }
  ++stats_.processedBlocks;
  if (played)
    for (AudioTap* tap : taps_) tap->audioBlock(block.samples.data(), played, kBlockSamples);
}

// Silence in the middle of a transmission would break it: with no sound card keeping time the
// transmitter is given a while to catch up. Bounded, because at its end the transmitter sends
// nothing more while it waits for its last blocks to be played.
float* AudioEngine::waitForTxBlock() {
  constexpr auto kLimit = std::chrono::milliseconds(200);
  const auto end = std::chrono::steady_clock::now() + kLimit;
  // Also ends early when the transmission is over or the engine stops, so that stopAudio is not
  // held up for the full limit.
  while (transmitting_ != 0 && !stopProcessing_ && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (float* tx = client_.takeTxBlock()) return tx;
  }
  return nullptr;
}

const int16_t* AudioEngine::writeOutputBlock(const float* samples, std::chrono::steady_clock::time_point inputStamp) {
  std::lock_guard lock(outputMutex_);
  if (!outputRing_) return nullptr;
  AudioBlock& out = outputRing_->takeNext();
  toPcm16AtLevel(samples, kBlockSamples, txLevelPercent_.load(), out.samples.data());
  if (outputOpened_) {
    device_.writeOutput(out);
    outputWritten_ += kBlockSamples;
  }
  ++stats_.outputBlocks;
  if (inputStamp != std::chrono::steady_clock::time_point{}) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - inputStamp);
    stats_.addLatency(ns.count());
  }
  return out.samples.data();
}

void AudioEngine::flushAudioOutput() {
  if (!running_) return;
  {
    std::lock_guard lock(outputMutex_);
    if (outputOpened_) device_.resetOutput();
  }
  // The reset threw away the 0.4 s lead over the input; two blocks of 0.2 s restore it.
  writeOutputBlock(silence_.data(), {});
  writeOutputBlock(silence_.data(), {});
}

}  // namespace rqvel

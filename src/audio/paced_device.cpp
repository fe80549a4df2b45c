#include "paced_device.h"

#include <chrono>

namespace rqvel {

// A derived class must call stopInput in its own destructor as well: once this one runs, its
// played and record overrides can no longer be called by the clock thread.
PacedDevice::~PacedDevice() { stopInput(); }

OpenResult PacedDevice::openInput(int index, InputHandler handler) {
  if (index != kDefaultDevice && index != 0) return {DeviceError::BadDeviceId, "no such device"};
  if (inputOpen_) return {DeviceError::Allocated, "already open"};
  OpenResult r = prepareInput();
  if (!r.ok()) return r;
  handler_ = std::move(handler);
  filler_.clear();
  inputOpen_ = true;
  return {};
}

void PacedDevice::addInputBlock(AudioBlock* block) {
  if (!inputOpen_) return;
  filler_.add(block);
  wake_.notify_all();
}

void PacedDevice::startInput() {
  if (!inputOpen_ || clock_.joinable()) return;
  stop_ = false;
  clock_ = std::thread([this] { clockLoop(); });
}

void PacedDevice::stopInput() {
  {
    // Setting the flag under the mutex keeps the clock thread from missing the wake-up between
    // testing stop_ and going to sleep.
    std::lock_guard lock(wakeMutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (clock_.joinable()) clock_.join();
  filler_.clear();
}

void PacedDevice::closeInput() {
  stopInput();
  if (inputOpen_.exchange(false)) finishInput();
}

OpenResult PacedDevice::openOutput(int index) {
  if (index != kDefaultDevice && index != 0) return {DeviceError::BadDeviceId, "no such device"};
  if (outputOpen_) return {DeviceError::Allocated, "already open"};
  std::lock_guard lock(playMutex_);
  OpenResult r = prepareOutput();
  if (!r.ok()) return r;
  output_.restart();
  finished_ = 0;
  output_.setPaused(false);
  outputOpen_ = true;
  return {};
}

void PacedDevice::writeOutput(const AudioBlock& block) {
  if (!outputOpen_) return;
  output_.write(block.samples.data(), kBlockSamples);
  wake_.notify_all();
}

void PacedDevice::restartOutput() {
  output_.setPaused(false);
  wake_.notify_all();
}

void PacedDevice::closeOutput() {
  // Waits for a tick that is inside played, so finishOutput cannot run at the same time as it.
  std::lock_guard lock(playMutex_);
  if (!outputOpen_) return;
  outputOpen_ = false;
  output_.clear();
  finishOutput();
}

bool PacedDevice::mayTick() const {
  if (filler_.pendingBlocks() == 0) return false;
  // As fast as possible, but never ahead of the audio thread: it answers every input block
  // with one output block, so wait for one to play.
  return outputOpen_ && !output_.paused() && output_.queued() >= static_cast<size_t>(kBlockSamples);
}

bool PacedDevice::waitFor(TimePoint until, const std::function<bool()>& ready) {
  std::unique_lock lock(wakeMutex_);
  wake_.wait_until(lock, until, [&] { return stop_.load() || (ready && ready()); });
  return !stop_;
}

bool PacedDevice::awaitTick() {
  if (pacing_ == Pacing::RealTime) {
    const TimePoint due = nextRealTick_;
    nextRealTick_ += kBlockPeriod;
    return waitFor(due, nullptr);
  }
  for (;;) {
    if (!waitFor(std::chrono::steady_clock::now() + std::chrono::milliseconds(5), [this] { return mayTick(); }))
      return false;
    if (mayTick()) return true;
  }
}

void PacedDevice::clockLoop() {
  nextRealTick_ = std::chrono::steady_clock::now() + kBlockPeriod;
  while (awaitTick()) {
    finished_ = output_.gone();
    output_.read(playedBlock_.data(), kBlockSamples);
    {
      std::lock_guard lock(playMutex_);
      if (outputOpen_) played(playedBlock_.data(), kBlockSamples);
    }
    record(playedBlock_.data(), recordedBlock_.data(), kBlockSamples);
    ++ticks_;
    filler_.feed(recordedBlock_.data(), kBlockSamples, handler_);
  }
}

}  // namespace rqvel

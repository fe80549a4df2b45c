// A device the test drives by hand: it records what the engine does and returns input blocks
// only when the test delivers them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "audio/audio_device.h"

namespace rqvel::test {

// The engine and the test may call in from different threads, so one mutex guards the records and
// the waiting blocks. Blocks are kept as plain pointers and never freed here. While another thread
// may be calling in, read the records through the locking accessors, not through the public
// vectors.
class FakeAudioDevice : public AudioDevice {
 public:
  std::vector<DeviceEntry> inputList{{0, "Card A"}, {1, "Card B"}, {3, "Card D"}};
  std::vector<DeviceEntry> outputList{{0, "Card A"}, {2, "Card C"}};
  // Results of opening an index; indices not listed open fine.
  std::map<int, OpenResult> inputFailures, outputFailures;

  // Failed attempts are recorded too, so a test can check in which order the engine fell back from
  // one device to another.
  std::vector<int> inputOpenAttempts, outputOpenAttempts;
  // -2 means closed. It cannot be -1, which is the number the settings use for the default device.
  int openedInput = -2, openedOutput = -2;
  int resets = 0;

  std::vector<DeviceEntry> inputDevices() override { return inputList; }
  std::vector<DeviceEntry> outputDevices() override { return outputList; }

  // The handler and the open index change only on success; a configured failure returns before
  // either is touched.
  OpenResult openInput(int index, InputHandler handler) override {
    std::lock_guard lock(mutex_);
    inputOpenAttempts.push_back(index);
    if (auto it = inputFailures.find(index); it != inputFailures.end()) return it->second;
    openedInput = index;
    handler_ = std::move(handler);
    return {};
  }
  void addInputBlock(AudioBlock* block) override {
    std::lock_guard lock(mutex_);
    // A block offered while the input is closed is ignored and does not show up in the added list
    // either.
    if (openedInput == -2) return;
    pending_.push_back(block);
    added.push_back(block);
    changed_.notify_all();
  }
  void startInput() override {}
  void stopInput() override {
    std::lock_guard lock(mutex_);
    // Only the pointers are forgotten, so deliver() cannot hand back a block from before the stop.
    // The added list keeps its history.
    pending_.clear();
  }
  void closeInput() override {
    std::lock_guard lock(mutex_);
    openedInput = -2;
  }

  OpenResult openOutput(int index) override {
    std::lock_guard lock(mutex_);
    outputOpenAttempts.push_back(index);
    if (auto it = outputFailures.find(index); it != outputFailures.end()) return it->second;
    openedOutput = index;
    return {};
  }
  void writeOutput(const AudioBlock& block) override {
    std::lock_guard lock(mutex_);
    // The samples are copied, so the record stays right when the caller fills the same block
    // again.
    written.emplace_back(block.samples.begin(), block.samples.end());
    changed_.notify_all();
  }
  void resetOutput() override {
    std::lock_guard lock(mutex_);
    ++resets;
    // Stores how many blocks had been written by then: a 3 means the reset fell between written[2]
    // and written[3].
    writtenAtReset.push_back(written.size());
  }
  void pauseOutput() override {}
  void restartOutput() override {}
  void closeOutput() override {
    std::lock_guard lock(mutex_);
    openedOutput = -2;
  }

  // Fills the oldest block the engine handed over with one value and returns it, as a sound
  // card would; false if the engine gave no block within a second.
  bool deliver(int16_t value, AudioBlock** which = nullptr) {
    AudioBlock* block = nullptr;
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait_for(lock, std::chrono::seconds(1), [this] { return !pending_.empty(); })) return false;
      block = pending_.front();
      pending_.erase(pending_.begin());
    }
    block->samples.fill(value);
    if (which) *which = block;
    // Called without the lock, because the handler may give the block straight back through
    // addInputBlock(), which takes the same non-recursive mutex and would deadlock.
    handler_(block);
    return true;
  }

  // The count runs from the start of the test, not from the last wait. False means that five
  // seconds passed without reaching it.
  bool waitWritten(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return written.size() >= count; });
  }
  size_t writtenCount() {
    std::lock_guard lock(mutex_);
    return written.size();
  }
  std::vector<int16_t> writtenBlock(size_t i) {
    std::lock_guard lock(mutex_);
    return written.at(i);
  }
  std::vector<AudioBlock*> addedBlocks() {
    std::lock_guard lock(mutex_);
    return added;
  }

  std::vector<std::vector<int16_t>> written;
  std::vector<size_t> writtenAtReset;
  std::vector<AudioBlock*> added;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  InputHandler handler_;
  std::vector<AudioBlock*> pending_;
};

}  // namespace rqvel::test

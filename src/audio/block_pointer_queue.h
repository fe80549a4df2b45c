// First-in first-out ring of 20 block pointers with its own lock: device callbacks and the two
// audio threads hand blocks to each other through it. Push refuses when full, pop gives null
// when empty; popWait sleeps until a block arrives instead of polling.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "audio_block.h"

namespace rqvel {

class BlockPointerQueue {
 public:
  static constexpr int kCapacity = 20;

  bool push(AudioBlock* block);
  AudioBlock* pop();
  // Waits up to timeout for a block; null on timeout or after wake().
  AudioBlock* popWait(std::chrono::milliseconds timeout);
  // Ends every waiting popWait at once (used when the threads are told to stop).
  void wake();
  int count() const;

 private:
  AudioBlock* popLocked();

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::array<AudioBlock*, kCapacity> slots_{};
  int count_ = 0;
  int write_ = 0;
  int read_ = 0;
  bool woken_ = false;
};

}  // namespace rqvel

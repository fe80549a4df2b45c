// The input side of a device: blocks handed over with add() are filled in order from whatever
// the device records, and each full block goes back through the handler.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "audio_device.h"

namespace rqvel {

class InputBlockFiller {
 public:
  InputBlockFiller() { done_.reserve(kRingBlocks); }

  void add(AudioBlock* block) {
    std::lock_guard lock(mutex_);
    pending_.push_back(block);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    pending_.clear();
    fill_ = 0;
  }
  size_t pendingBlocks() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
  }
  // Recorded samples with no block to take them are lost; the count says how many.
  long long lostSamples() const {
    std::lock_guard lock(mutex_);
    return lost_;
  }

  // Device thread. The handler runs outside the lock.
  void feed(const int16_t* samples, int count, const AudioDevice::InputHandler& handler) {
    {
      std::lock_guard lock(mutex_);
      while (count > 0) {
        if (pending_.empty()) {
          lost_ += count;
          break;
        }
        AudioBlock* block = pending_.front();
        const int n = std::min(count, kBlockSamples - fill_);
        if (samples) std::copy(samples, samples + n, block->samples.begin() + fill_);
        else std::fill(block->samples.begin() + fill_, block->samples.begin() + fill_ + n, int16_t{0});
        if (samples) samples += n;
        count -= n;
        fill_ += n;
        if (fill_ == kBlockSamples) {
          pending_.pop_front();
          fill_ = 0;
          done_.push_back(block);
        }
      }
    }
    for (AudioBlock* b : done_) handler(b);
    done_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<AudioBlock*> pending_;
  std::vector<AudioBlock*> done_;  // touched by the device thread only
  int fill_ = 0;
  long long lost_ = 0;
};

}  // namespace rqvel

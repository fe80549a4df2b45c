// Full 0.2 s blocks of transmit signal waiting for the audio thread; its own lock, no bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace rqvel {

class OutputBlockQueue {
 public:
  ~OutputBlockQueue() { clear(); }
  void push(float* block) {
    std::lock_guard lock(mutex_);
    blocks_.push_back(block);
  }
  // The oldest block, or null when empty; the caller owns it.
  float* pop() {
    float* b = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (blocks_.empty()) return nullptr;
      b = blocks_.front();
      blocks_.pop_front();
    }
    taken_.notify_all();
    return b;
  }
  // Returns once fewer than `count` blocks wait, or after `limit`.
  void waitWhileAtLeast(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    taken_.wait_for(lock, limit, [&] { return blocks_.size() < count; });
  }
  bool empty() const {
    std::lock_guard lock(mutex_);
    return blocks_.empty();
  }
  size_t size() const {
    std::lock_guard lock(mutex_);
    return blocks_.size();
  }
  // Frees every queued block.
  void clear() {
    std::lock_guard lock(mutex_);
    for (float* b : blocks_) delete[] b;
    blocks_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable taken_;
  std::deque<float*> blocks_;
};

}  // namespace rqvel

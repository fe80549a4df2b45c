// Samples written to an output device and not yet played. Devices copy every written block in
// here, so the output ring can be reused freely; reset discards what is queued.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

namespace rqvel {

class OutputSampleQueue {
 public:
  void write(const int16_t* samples, int count) {
    std::lock_guard lock(mutex_);
    queue_.insert(queue_.end(), samples, samples + count);
  }
  // Fills count samples, silence where nothing is queued or while paused; returns how many
  // came from the queue.
  int read(int16_t* out, int count) {
    std::lock_guard lock(mutex_);
    int taken = 0;
    if (!paused_) {
      while (taken < count && !queue_.empty()) {
        out[taken++] = queue_.front();
        queue_.pop_front();
      }
    }
    for (int i = taken; i < count; ++i) out[i] = 0;
    return taken;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    queue_.clear();
  }
  void setPaused(bool paused) {
    std::lock_guard lock(mutex_);
    paused_ = paused;
  }
  bool paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
  }
  size_t queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<int16_t> queue_;
  bool paused_ = false;
};

}  // namespace rqvel

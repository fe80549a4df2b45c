// Samples written to an output device and not yet played. Devices copy every written block in
// here, so the output ring can be reused freely; reset discards what is queued. It counts what
// has left it, played or discarded, so a device can tell when a written sample is gone.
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
    gone_ += taken;
    return taken;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    gone_ += static_cast<int64_t>(queue_.size());
    queue_.clear();
  }
  // Samples written that have been read or discarded since the count was last restarted.
  int64_t gone() const {
    std::lock_guard lock(mutex_);
    return gone_;
  }
  // Empties the queue and starts the count again (a device opened anew).
  void restart() {
    std::lock_guard lock(mutex_);
    queue_.clear();
    gone_ = 0;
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
  int64_t gone_ = 0;
};

}  // namespace rqvel

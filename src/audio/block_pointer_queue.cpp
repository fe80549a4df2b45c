/*
 * Passes block pointers between threads in arrival order through a fixed ring under one mutex.
 * push() and wake() change the state under the lock and notify after releasing it, which ends the
 * sleep in popWait().
 */
#include "block_pointer_queue.h"

namespace rqvel {

bool BlockPointerQueue::push(AudioBlock* block) {
  {
    std::lock_guard lock(mutex_);
    if (count_ == kCapacity) return false;
    slots_[write_] = block;
    write_ = (write_ + 1) % kCapacity;
    ++count_;
  }
  ready_.notify_one();
  return true;
}

// The caller must hold mutex_.
AudioBlock* BlockPointerQueue::popLocked() {
  if (count_ == 0) return nullptr;
  AudioBlock* b = slots_[read_];
  read_ = (read_ + 1) % kCapacity;
  --count_;
  return b;
}

AudioBlock* BlockPointerQueue::pop() {
  std::lock_guard lock(mutex_);
  return popLocked();
}

AudioBlock* BlockPointerQueue::popWait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, timeout, [this] { return count_ > 0 || woken_; });
  // woken_ is never cleared, so after wake() popWait() gives null even with blocks queued; pop()
  // still returns them.
  if (woken_) return nullptr;
  return popLocked();
}

void BlockPointerQueue::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  ready_.notify_all();
}

int BlockPointerQueue::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace rqvel

/*
 * Runs the look over and over on a thread of its own, pausing on a condition variable so that a
 * stop cuts the pause short instead of waiting it out.
 */
#include "station_watch.h"

namespace rqvel {

StationWatch::StationWatch(std::chrono::milliseconds interval, std::function<void()> look)
    : interval_(interval), look_(std::move(look)) {
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!cv_.wait_for(lock, interval_, [this] { return stopping_; })) {
      // The lock is released for the look, so stop can set its flag while a look is still running.
      lock.unlock();
      look_();
      lock.lock();
    }
    finished_ = true;
  });
}

StationWatch::~StationWatch() { stop(); }

void StationWatch::stop(const std::function<void()>& waitHook) {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
  // Polling before the join lets a look that waits for the caller's thread be served through the
  // hook; a plain join would leave both waiting.
  while (!finished_) {
    if (waitHook) waitHook();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  thread_.join();
}

}  // namespace rqvel

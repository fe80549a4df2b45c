/*
 * One thread sleeps until it is armed, then until the deadline; arm and disarm only change the
 * shared state under the mutex and wake it to look again.
 */
#include "transmit_watchdog.h"

namespace rqvel {

TransmitWatchdog::TransmitWatchdog(std::function<void(std::chrono::milliseconds)> onExpiry)
    : onExpiry_(std::move(onExpiry)), thread_([this] { run(); }) {}

TransmitWatchdog::~TransmitWatchdog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

std::chrono::milliseconds TransmitWatchdog::allowance(double plannedSeconds) {
  // 1250 is 1000 ms per second times 1.25, so 10 s planned gives 12500 + 5000 = 17500 ms.
  return std::chrono::milliseconds(static_cast<long long>(plannedSeconds * 1250.0) + 5000);
}

void TransmitWatchdog::arm(std::chrono::milliseconds allowed) {
  {
    std::lock_guard lock(mutex_);
    armed_ = true;
    allowed_ = allowed;
    deadline_ = Clock::now() + allowed;
  }
  cv_.notify_all();
}

void TransmitWatchdog::disarm() {
  {
    std::lock_guard lock(mutex_);
    armed_ = false;
  }
  cv_.notify_all();
}

void TransmitWatchdog::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!armed_) {
      cv_.wait(lock);
      continue;
    }
    if (cv_.wait_until(lock, deadline_) != std::cv_status::timeout) continue;
    // A disarm or a new arm can get in between the timeout and retaking the lock, so the state is
    // checked again.
    if (!armed_ || stopping_ || Clock::now() < deadline_) continue;
    // Cleared before the call, so one arming expires at most once and an arm made during the
    // action stays in force.
    armed_ = false;
    const auto allowed = allowed_;
    lock.unlock();
    onExpiry_(allowed);
    lock.lock();
  }
}

}  // namespace rqvel

// A listener on a station's event stream that keeps every event, for tests to read back or to
// wait for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "common/station_events.h"

namespace rqvel::test {

class RecordedEvents : public StationListener {
 public:
  void onStationEvent(const StationEvent& event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    arrived_.notify_all();
  }

  std::vector<StationEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  template <typename T>
  std::vector<T> all() const {
    std::vector<T> found;
    for (const StationEvent& event : events())
      if (const T* e = std::get_if<T>(&event)) found.push_back(*e);
    return found;
  }

  // Waits until an event of type T satisfying `match` has arrived; true when it did in time.
  template <typename T>
  bool waitFor(std::chrono::milliseconds timeout, std::function<bool(const T&)> match = {}) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] {
      for (const StationEvent& event : events_)
        if (const T* e = std::get_if<T>(&event); e && (!match || match(*e))) return true;
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<StationEvent> events_;
};

}  // namespace rqvel::test

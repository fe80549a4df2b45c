// StationWatch: the station's caretaker thread. Every interval it runs one look at what can
// fail while nobody watches an unattended station (serial devices that went away, a sound
// device that stopped), until stopped.
#pragma once

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace rqvel {

class StationWatch {
 public:
  StationWatch(std::chrono::milliseconds interval, std::function<void()> look);
  ~StationWatch();
  StationWatch(const StationWatch&) = delete;
  StationWatch& operator=(const StationWatch&) = delete;

  // Returns once a look under way has finished; no look runs after it. A look may wait for
  // the window's thread: a caller on that thread passes its wait hook, served meanwhile.
  void stop(const std::function<void()>& waitHook = {});

 private:
  std::chrono::milliseconds interval_;
  std::function<void()> look_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace rqvel

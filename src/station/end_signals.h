// The signals that end a station as EXIT does: a service manager's SIGTERM, Ctrl-C, a closed
// terminal or a desktop logout (SIGHUP). They are blocked in every thread and taken by one
// thread of their own, so none interrupts the audio or a port write, and the radio is unkeyed
// the moment one arrives, before the orderly end that follows.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace rqvel {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and every thread it starts later;
// call it before any thread is started. Also ignores SIGPIPE (a host that went away).
void blockEndSignals();

class EndSignalWatch {
 public:
  // `onSignal` runs on the watch's thread for the first end signal.
  explicit EndSignalWatch(std::function<void(int number)> onSignal);
  // Without a signal, the thread is woken and ended.
  ~EndSignalWatch();
  EndSignalWatch(const EndSignalWatch&) = delete;
  EndSignalWatch& operator=(const EndSignalWatch&) = delete;

  // The signal that came, 0 when none did.
  int signalNumber() const { return number_; }

 private:
  std::atomic<int> number_{0};
  std::atomic<bool> ending_{false};
  std::thread thread_;
};

}  // namespace rqvel

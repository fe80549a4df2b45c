// The end-of-message alarm: three times 1500 Hz then 1000 Hz, 500 ms each, on the system's
// default sound output (never the modem's devices), played on a thread of its own so the caller
// is not held up. Without a sound output it rings the terminal bell.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace rqvel {

class AlarmTones {
 public:
  AlarmTones() = default;
  ~AlarmTones();
  AlarmTones(const AlarmTones&) = delete;
  AlarmTones& operator=(const AlarmTones&) = delete;

  // Queues one alarm; alarms asked for while one plays follow it. Without `soundCardFree` the
  // terminal bell rings instead.
  void sound(bool soundCardFree);

 private:
  void run();
  bool play();

  std::mutex mutex_;
  std::condition_variable wake_;
  int pending_ = 0;
  int pendingBells_ = 0;
  bool stopping_ = false;
  std::atomic<bool> abort_{false};
  std::thread worker_;
};

}  // namespace rqvel

// InputReservoir: a receive buffer larger than the kernel's 4 KiB tty buffer, filled by a
// reader thread, so a host can send a long message while the station is busy (an error box
// or a DELAY on the polling thread). When it is full the thread stops reading, the kernel
// buffer fills and, with RTS/CTS handshaking, the driver holds the sender off: bytes wait
// instead of being lost.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace rqvel {

class InputReservoir {
 public:
  InputReservoir() = default;
  ~InputReservoir() { stop(); }
  InputReservoir(const InputReservoir&) = delete;
  InputReservoir& operator=(const InputReservoir&) = delete;

  // Starts reading fd (non-blocking) into a buffer of `capacity` bytes.
  void start(int fd, std::size_t capacity);
  // Returns once the reader thread has ended; the fd stays open.
  void stop();
  bool running() const { return active_; }

  std::size_t size() const;
  std::vector<uint8_t> takeAll();
  void clear();

 private:
  void run(int fd);

  std::size_t capacity_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> active_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<uint8_t> bytes_;
};

}  // namespace rqvel

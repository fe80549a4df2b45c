// The station's transmit entry: frames a message for the framing mode and runs the blocking
// transmission on a thread of its own, one transmission at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "../modem_types.h"

namespace rqvel {

class ModemCore;

class TransmitLauncher {
 public:
  explicit TransmitLauncher(ModemCore& modem) : modem_(modem) {}
  ~TransmitLauncher() { wait(); }
  TransmitLauncher(const TransmitLauncher&) = delete;
  TransmitLauncher& operator=(const TransmitLauncher&) = delete;

  // Returns at once, true when a transmission thread was started. Length 0 sends nothing;
  // FS1052_BRD sends nothing and says so in an EV_TEXT line; ASYNC_EOM frames the bytes first.
  bool startTransmit(FramingMode framing, const uint8_t* data, int length);
  // Copies the bytes (already framed for ASYNC_EOM) and runs the framing mode's transmit
  // operation on a new thread; a request while one runs is refused with an EV_TEXT line (and
  // false).
  bool startTransmitThread(FramingMode framing, const uint8_t* data, int length);
  // Waits for the running transmission thread, if any, to end.
  void wait();
  bool running() const { return running_.load(); }

 private:
  ModemCore& modem_;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace rqvel

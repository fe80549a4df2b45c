#include "transmit_launcher.h"

#include <cstdio>
#include <vector>

#include "../modem_core.h"
#include "frame_async.h"

namespace rqvel {

bool TransmitLauncher::startTransmit(FramingMode framing, const uint8_t* data, int length) {
  if (length <= 0 || !data) return false;
  switch (framing) {
    case SYNC_NOE:
    case SYNC_EOM: return startTransmitThread(framing, data, length);
    case ASYNC_EOM: {
      auto framed = frameAsync(data, length);
      if (!framed) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "ASYNC message of %d bytes refused: at most %d bytes fit one transmission\r\n",
                      length, kAsyncMaxDataBytes);
        modem_.reportText(line);
        return false;
      }
      return startTransmitThread(framing, framed->data(), static_cast<int>(framed->size()));
    }
    case FS1052_BRD:
      // The framing carries nothing; said for every message that would otherwise vanish.
      modem_.reportText("FS1052_BRD: nothing is transmitted\r\n");
      return false;
  }
  return false;
}

bool TransmitLauncher::startTransmitThread(FramingMode framing, const uint8_t* data, int length) {
  if (length <= 0 || !data || framing == FS1052_BRD) return false;
  bool expected = false;
  // The exchange lets one of two simultaneous callers through; the busy test comes first so that a
  // refusal there leaves running_ untouched.
  if (modem_.isTransmitBusy() || !running_.compare_exchange_strong(expected, true)) {
    modem_.reportText("Transmit refused: a transmission is already running\r\n");
    return false;
  }
  if (thread_.joinable()) thread_.join();  // the previous thread has already finished its work
  // The thread can outlive this call, and for ASYNC_EOM data points into a vector local to
  // startTransmit.
  std::vector<uint8_t> copy(data, data + length);
  thread_ = std::thread([this, framing, bytes = std::move(copy)] {
    const int n = static_cast<int>(bytes.size());
    switch (framing) {
      case SYNC_NOE: modem_.transmitSyncNoEom(bytes.data(), n); break;
      case SYNC_EOM: modem_.transmitSyncEom(bytes.data(), n); break;
      case ASYNC_EOM: modem_.transmitAsyncEom(bytes.data(), n); break;
      case FS1052_BRD: break;
    }
    running_ = false;
  });
  return true;
}

void TransmitLauncher::wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace rqvel

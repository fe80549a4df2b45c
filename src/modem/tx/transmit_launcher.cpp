#include "transmit_launcher.h"

#include <cstdio>
#include <vector>

#include "../modem_core.h"
#include "frame_async.h"

namespace rqvel {

void TransmitLauncher::startTransmit(FramingMode framing, const uint8_t* data, int length) {
  if (length <= 0 || !data) return;
  switch (framing) {
    case SYNC_NOE:
    case SYNC_EOM:
      startTransmitThread(framing, data, length);
      return;
    case ASYNC_EOM: {
      auto framed = frameAsync(data, length);
      if (!framed) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "ASYNC message of %d bytes refused: at most %d bytes fit one transmission\r\n",
                      length, kAsyncMaxDataBytes);
        modem_.reportText(line);
        return;
      }
      startTransmitThread(framing, framed->data(), static_cast<int>(framed->size()));
      return;
    }
    case FS1052_BRD:
      return;
  }
}

void TransmitLauncher::startTransmitThread(FramingMode framing, const uint8_t* data, int length) {
  if (length <= 0 || !data || framing == FS1052_BRD) return;
  bool expected = false;
  if (modem_.isTransmitBusy() || !running_.compare_exchange_strong(expected, true)) {
    modem_.reportText("Transmit refused: a transmission is already running\r\n");
    return;
  }
  if (thread_.joinable()) thread_.join();  // the previous thread has already finished its work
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
}

void TransmitLauncher::wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace rqvel

// Writing all of a byte run to a non-blocking descriptor (a serial port or a host's socket)
// that may hold output back for a while, without hanging on one that stopped listening.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <string_view>

namespace rqvel {

// How long a write waits for a held-back line before it gives up.
inline constexpr int kWriteStallLimitMs = 2000;

// `writeSome(fd, data, size)` is ::write or a ::send with flags. Writes as much of `bytes` as
// the descriptor takes until it stays blocked for `stall`: the count written, or -1 when it
// failed before taking any (errno tells why).
template <class WriteSome>
long writeWithin(int fd, std::string_view bytes, std::chrono::milliseconds stall, WriteSome writeSome) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = writeSome(fd, bytes.data() + sent, bytes.size() - sent);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return sent > 0 ? static_cast<long>(sent) : -1;
    pollfd pfd{fd, POLLOUT, 0};
    if (poll(&pfd, 1, static_cast<int>(stall.count())) <= 0) break;
  }
  return static_cast<long>(sent);
}

// False when the descriptor failed or stayed blocked for the stall limit.
template <class WriteSome>
bool writeAll(int fd, std::string_view bytes, WriteSome writeSome) {
  return writeWithin(fd, bytes, std::chrono::milliseconds(kWriteStallLimitMs), writeSome) ==
         static_cast<long>(bytes.size());
}

}  // namespace rqvel

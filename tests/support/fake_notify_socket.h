// The socket a service manager listens on for sd_notify messages (NOTIFY_SOCKET), made by a
// test in a folder of its own: it collects every datagram a program sends it.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace rqvel::test {

class FakeNotifySocket {
 public:
  FakeNotifySocket() {
    char dir[] = "/tmp/rqvel-notify-XXXXXX";
    if (!::mkdtemp(dir)) return;
    dir_ = dir;
    path_ = dir_ + "/notify";
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FakeNotifySocket() {
    if (fd_ >= 0) ::close(fd_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  FakeNotifySocket(const FakeNotifySocket&) = delete;
  FakeNotifySocket& operator=(const FakeNotifySocket&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // The messages that came within `timeout` of the call (at least the ones already waiting).
  std::vector<std::string> receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) {
    std::vector<std::string> got;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(std::max<long long>(0, left.count()))) <= 0) return got;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) got.emplace_back(buffer, static_cast<std::size_t>(n));
    }
  }

  // Receives until a message holds `text`; every message received on the way is kept in
  // `seen`. True when one came in time.
  bool waitFor(const std::string& text, std::chrono::milliseconds timeout, std::vector<std::string>& seen) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      for (std::string& message : receive(std::chrono::milliseconds(50))) {
        const bool found = message.find(text) != std::string::npos;
        seen.push_back(std::move(message));
        if (found) return true;
      }
    }
    return false;
  }

 private:
  std::string dir_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace rqvel::test

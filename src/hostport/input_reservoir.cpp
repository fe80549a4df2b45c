#include "input_reservoir.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace rqvel {
namespace {

// How long the reader sleeps in poll() before it looks at the stop flag again.
constexpr int kPollSliceMs = 20;

}  // namespace

void InputReservoir::start(int fd, std::size_t capacity) {
  stop();
  capacity_ = capacity;
  stopping_ = false;
  {
    std::lock_guard lock(mutex_);
    bytes_.clear();
    bytes_.reserve(capacity);
  }
  thread_ = std::thread([this, fd] { run(fd); });
  active_ = true;
}

void InputReservoir::stop() {
  active_ = false;
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void InputReservoir::run(int fd) {
  uint8_t chunk[4096];
  while (!stopping_) {
    std::size_t room;
    {
      std::lock_guard lock(mutex_);
      room = capacity_ - std::min(capacity_, bytes_.size());
    }
    if (room == 0) {
      // Full: leave the bytes in the kernel so flow control can hold the sender off.
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollSliceMs));
      continue;
    }
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, kPollSliceMs) <= 0 || !(pfd.revents & POLLIN)) continue;
    const ssize_t got = ::read(fd, chunk, std::min(room, sizeof chunk));
    if (got <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollSliceMs));
      continue;
    }
    std::lock_guard lock(mutex_);
    bytes_.insert(bytes_.end(), chunk, chunk + got);
  }
}

std::size_t InputReservoir::size() const {
  std::lock_guard lock(mutex_);
  return bytes_.size();
}

std::vector<uint8_t> InputReservoir::takeAll() {
  std::lock_guard lock(mutex_);
  std::vector<uint8_t> out;
  out.swap(bytes_);
  bytes_.reserve(capacity_);
  return out;
}

void InputReservoir::clear() {
  std::lock_guard lock(mutex_);
  bytes_.clear();
}

}  // namespace rqvel

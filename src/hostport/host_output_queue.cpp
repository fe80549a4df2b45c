#include "host_output_queue.h"

namespace rqvel {
namespace {

// One write hands over at most this much, and waits at most this long for a held-back line,
// so that stop() is answered quickly.
constexpr std::size_t kWriteChunk = 4096;
constexpr std::chrono::milliseconds kWriteWait{100};

}  // namespace

HostOutputQueue::HostOutputQueue(std::function<void(const std::string&)> eventLine, std::size_t capacity)
    : eventLine_(std::move(eventLine)), capacity_(capacity) {}

HostOutputQueue::~HostOutputQueue() { stop(std::chrono::milliseconds(0)); }

void HostOutputQueue::start(SerialPort& port) {
  stop(std::chrono::milliseconds(0));
  std::lock_guard lock(mutex_);
  port_ = &port;
  running_ = true;
  stopping_ = false;
  dropping_ = false;
  portRefusing_ = false;
  droppedNow_ = 0;
  lostTotal_ = 0;
  queue_.clear();
  head_ = 0;
  writer_ = std::thread([this] { run(); });
}

void HostOutputQueue::stop(std::chrono::milliseconds drain) {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    stopping_ = true;
    stopBy_ = std::chrono::steady_clock::now() + drain;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
  {
    std::lock_guard lock(mutex_);
    if (waitingLocked() > 0) {
      droppedNow_ += waitingLocked();
      lostTotal_ += waitingLocked();
    }
    queue_.clear();
    head_ = 0;
    running_ = false;
    port_ = nullptr;
    noteLossReport();
  }
  tellPending();
}

void HostOutputQueue::tellPending() {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mutex_);
    lines.swap(untold_);
  }
  if (!eventLine_) return;
  for (const std::string& line : lines) eventLine_(line);
}

bool HostOutputQueue::running() const {
  std::lock_guard lock(mutex_);
  return running_ && !stopping_;
}

bool HostOutputQueue::push(std::string_view bytes) {
  bool untold = false;
  {
    std::lock_guard lock(mutex_);
    if (!running_ || stopping_) return false;
    if (dropping_ && waitingLocked() <= capacity_ / 2) noteLossReport();
    if (!dropping_ && waitingLocked() + bytes.size() > capacity_) dropping_ = true;
    if (dropping_) {
      droppedNow_ += bytes.size();
      lostTotal_ += bytes.size();
    } else {
      queue_.append(bytes);
    }
    untold = !untold_.empty();
  }
  wake_.notify_one();
  if (untold) tellPending();
  return true;
}

std::size_t HostOutputQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return waitingLocked();
}

std::size_t HostOutputQueue::bytesLost() const {
  std::lock_guard lock(mutex_);
  return lostTotal_;
}

void HostOutputQueue::consume(std::size_t count) {
  head_ += count;
  // The written front is cut away once it is the larger part, so the queue stays compact.
  if (head_ == queue_.size()) {
    queue_.clear();
    head_ = 0;
  } else if (head_ > queue_.size() / 2) {
    queue_.erase(0, head_);
    head_ = 0;
  }
}

void HostOutputQueue::noteLossReport() {
  dropping_ = false;
  if (droppedNow_ == 0) return;
  untold_.push_back("Data for the host lost: " + std::to_string(droppedNow_) +
                    " bytes dropped while the host was not taking them (" + std::to_string(capacity_) +
                    " bytes wait for it at most)\r\n");
  droppedNow_ = 0;
}

void HostOutputQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || waitingLocked() > 0; });
    if (stopping_ && (waitingLocked() == 0 || std::chrono::steady_clock::now() >= stopBy_)) return;
    const std::string chunk = queue_.substr(head_, std::min(waitingLocked(), kWriteChunk));
    SerialPort* port = port_;
    lock.unlock();
    const long sent = port->writeWithin(chunk, kWriteWait);
    lock.lock();
    if (sent >= 0) {
      portRefusing_ = false;
      consume(static_cast<std::size_t>(sent));
      if (dropping_ && waitingLocked() <= capacity_ / 2) noteLossReport();
      continue;
    }
    // Nothing can leave (the host went away, the device failed): what waits is lost, and the
    // loss is told once until the port takes bytes again.
    const std::size_t lost = waitingLocked();
    consume(lost);
    lostTotal_ += lost;
    if (portRefusing_) continue;
    portRefusing_ = true;
    untold_.push_back("Data for the host lost: " + std::to_string(lost) + " bytes the port could not take\r\n");
  }
}

}  // namespace rqvel

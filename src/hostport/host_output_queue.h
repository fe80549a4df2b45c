// HostOutputQueue: what the station writes to its host (received data, replies) waits here,
// and a writer thread of its own hands it to the port, so a host that reads slowly or not at
// all never holds up the receive thread or the polling thread. The queue is bounded: once it
// is full, new bytes are dropped until the host has taken half of what waits, and then one
// event line tells how many bytes were lost.
//
//   HostOutputQueue output([&](const std::string& line) { console.appendEventLine(line); });
//   output.start(port);      // after the port opened
//   output.push("bytes");    // any thread; never waits for the host
//   output.stop(500ms);      // before the port closes: the last bytes get that long to leave
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "serial_port.h"

namespace rqvel {

class HostOutputQueue {
 public:
  // Eight messages of the host's own size limit: at 4800 bit/s, seven minutes of reception
  // for a host that has stopped reading.
  static constexpr std::size_t kDefaultCapacity = 8 * 32768;

  explicit HostOutputQueue(std::function<void(const std::string&)> eventLine,
                           std::size_t capacity = kDefaultCapacity);
  ~HostOutputQueue();
  HostOutputQueue(const HostOutputQueue&) = delete;
  HostOutputQueue& operator=(const HostOutputQueue&) = delete;

  // The writer begins on `port`, which must stay open until stop() has returned.
  void start(SerialPort& port);
  // Gives the waiting bytes up to `drain` to leave, then ends the writer; what is still
  // waiting then is dropped, and told.
  void stop(std::chrono::milliseconds drain);
  bool running() const;

  // Queues the bytes for the host; false when the writer is not running. Bytes dropped because
  // the queue is full still count as taken: the loss is told once, with its size.
  bool push(std::string_view bytes);

  // Tells the event lines the writer has left; the station's caretaker calls it now and then.
  void tellPending();

  std::size_t waiting() const;
  std::size_t capacity() const { return capacity_; }
  // Bytes dropped since start() because the queue was full or the port refused them.
  std::size_t bytesLost() const;

 private:
  void run();
  std::size_t waitingLocked() const { return queue_.size() - head_; }
  void consume(std::size_t count);
  void noteLossReport();

  const std::function<void(const std::string&)> eventLine_;
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::string queue_;
  std::size_t head_ = 0;  // bytes of queue_ already written
  SerialPort* port_ = nullptr;
  bool running_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point stopBy_{};
  // While dropping, every new byte is lost until the queue has drained to half.
  bool dropping_ = false;
  std::size_t droppedNow_ = 0;  // lost in the present episode, not yet told
  std::size_t lostTotal_ = 0;
  bool portRefusing_ = false;
  std::vector<std::string> untold_;
  std::thread writer_;
};

}  // namespace rqvel

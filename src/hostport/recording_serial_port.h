// RecordingSerialPort: keeps an ordered trace of every operation on a port, and passes each
// on to an inner port when one is given (a TermiosSerialPort on a pseudo-terminal, so the
// bytes can still be checked at the far end). The trace is how tests see DTR and RTS and
// their order relative to the bytes written.
#pragma once

#include <memory>
#include <mutex>

#include "serial_port.h"

namespace rqvel {

// One trace entry: "open /dev/pts/3", "settings 9600,N,8,1", "handshake 2", "dtr 1", "rts 0",
// "write <hex bytes>", "discard in", "discard out", "inbuffer 32578", "close".
using PortTrace = std::vector<std::string>;

class RecordingSerialPort : public SerialPort {
 public:
  // Without an inner port, open succeeds unless failOpenWith() was called, and writes
  // succeed while open.
  explicit RecordingSerialPort(std::unique_ptr<SerialPort> inner = nullptr);

  bool open(const std::string& device, std::string* reason) override;
  void close() override;
  bool isOpen() const override;
  bool setSettings(const std::string& settings) override;
  void setHandshaking(Handshake handshake) override;
  void setDtr(bool on) override;
  void setRts(bool on) override;
  int bytesWaiting() override;
  std::vector<uint8_t> readAll() override;
  bool write(std::string_view bytes) override;
  long writeWithin(std::string_view bytes, std::chrono::milliseconds wait) override;
  bool takesOutput() const override { return inner_ ? inner_->takesOutput() : isOpen(); }
  void discardInput() override;
  void discardOutput() override;
  void setInBufferSize(std::size_t bytes) override;
  int fileDescriptor() const override { return inner_ ? inner_->fileDescriptor() : -1; }
  std::string failure() override { return inner_ ? inner_->failure() : std::string(); }

  void failOpenWith(std::string reason);
  PortTrace trace() const;
  void clearTrace();
  // Present state of the lines as driven through this port (false after close).
  bool dtr() const;
  bool rts() const;
  SerialPort* inner() { return inner_.get(); }

 private:
  void record(std::string entry);

  std::unique_ptr<SerialPort> inner_;
  mutable std::mutex mutex_;
  PortTrace trace_;
  std::string failReason_;
  bool open_ = false;
  bool dtr_ = false;
  bool rts_ = false;
};

// "FE FE 00 E0" style upper-case hex of the bytes, space separated.
std::string hexBytes(std::string_view bytes);

}  // namespace rqvel

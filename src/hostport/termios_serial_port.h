// TermiosSerialPort: a raw 8-bit serial port on a Linux tty (serial adapter, USB serial,
// pseudo-terminal), without echo, line editing or output translation.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "input_reservoir.h"
#include "serial_port.h"

namespace rqvel {

class TermiosSerialPort : public SerialPort {
 public:
  TermiosSerialPort() = default;
  ~TermiosSerialPort() override;
  TermiosSerialPort(const TermiosSerialPort&) = delete;
  TermiosSerialPort& operator=(const TermiosSerialPort&) = delete;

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
  void discardInput() override;
  void discardOutput() override;
  void setInBufferSize(std::size_t bytes) override;

  int fd() const { return fd_.load(); }
  int fileDescriptor() const override { return fd_.load(); }
  std::string failure() override;

 private:
  void setModemLine(int line, bool on);
  void noteWriteError(int error);

  std::mutex configMutex_;  // open, close and line settings
  std::mutex writeMutex_;   // each write goes out whole, never interleaved with another
  std::atomic<int> fd_{-1};
  std::size_t inBufferSize_ = 0;  // 0: reads go straight to the tty
  std::mutex failureMutex_;
  std::string writeFailure_;  // a write error that means the device is gone
  InputReservoir reservoir_;
};

}  // namespace rqvel

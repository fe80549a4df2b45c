// SerialPort: the operations the station needs from a serial port (the data port and the
// radio's CAT port). TermiosSerialPort drives a real tty; RecordingSerialPort records the
// calls (and may pass them on) so tests can see the modem-control lines, which a
// pseudo-terminal does not have.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rqvel {

enum class Handshake : int { None = 0, XonXoff = 1, RtsCts = 2 };

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens the device with DTR and RTS low. On failure returns false and, when `reason` is
  // given, stores the operating system's explanation.
  virtual bool open(const std::string& device, std::string* reason) = 0;
  // Closes without raising either line.
  virtual void close() = 0;
  virtual bool isOpen() const = 0;

  // "baud,parity,data,stop", for example "9600,N,8,1". False for text it cannot apply.
  virtual bool setSettings(const std::string& settings) = 0;
  virtual void setHandshaking(Handshake handshake) = 0;
  virtual void setDtr(bool on) = 0;
  virtual void setRts(bool on) = 0;

  virtual int bytesWaiting() = 0;
  virtual std::vector<uint8_t> readAll() = 0;
  // Sends every byte (zero bytes included) in one call; false when the port is closed or
  // the write failed.
  virtual bool write(std::string_view bytes) = 0;
  // Writes what the port takes until it has held output back for `wait`: the count written (0
  // when it took nothing), or -1 when the port cannot take output at all (closed, failed,
  // nobody connected).
  virtual long writeWithin(std::string_view bytes, std::chrono::milliseconds wait) {
    (void)wait;
    return write(bytes) ? static_cast<long>(bytes.size()) : -1;
  }
  // Whether written bytes have somewhere to go: the port is open (and, on a network port, a
  // host program is connected).
  virtual bool takesOutput() const { return isOpen(); }
  virtual void discardInput() = 0;
  virtual void discardOutput() = 0;
  // Receive buffer size, set before open: 0 keeps only the driver's own buffer; a larger
  // size buffers that much input while nobody reads.
  virtual void setInBufferSize(std::size_t bytes) = 0;
  // The operating system's descriptor of an open device, -1 when there is none (closed, or a
  // port that is not a device); used only to release the radio when the process crashes.
  virtual int fileDescriptor() const { return -1; }
  // Why the open port's device stopped working (a USB adapter unplugged, the far end of a
  // pseudo-terminal closed); empty while it works or when the port is closed.
  virtual std::string failure() { return {}; }
};

}  // namespace rqvel

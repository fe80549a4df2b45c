#include "termios_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "custom_baud.h"
#include "port_settings_text.h"
#include "write_all.h"

namespace rqvel {
namespace {

speed_t standardSpeed(int baud) {
  switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return 0;
  }
}

constexpr int kCloseDrainLimitMs = 1000;

std::string describeOpenFailure(const std::string& device, int error) {
  std::string reason = device + ": " + std::strerror(error);
  if (error == EACCES || error == EPERM) reason += " (is the user in the dialout group?)";
  if (error == ENOENT) reason += " (no such device; check PORTS.DAT)";
  if (error == EBUSY) reason += " (the port is in use by another program)";
  return reason;
}

}  // namespace

TermiosSerialPort::~TermiosSerialPort() { close(); }

bool TermiosSerialPort::open(const std::string& device, std::string* reason) {
  std::lock_guard lock(configMutex_);
  if (fd_ >= 0) return true;
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (reason) *reason = describeOpenFailure(device, errno);
    return false;
  }
  // The kernel raises DTR and RTS on open, and many radio interfaces key the transmitter on
  // either line: drop both before anything else. A pseudo-terminal has no lines (ENOTTY).
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMBIC, &lines);
  if (!isatty(fd)) {
    if (reason) *reason = device + ": not a terminal device";
    ::close(fd);
    return false;
  }
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) {
    if (reason) *reason = describeOpenFailure(device, errno);
    ::close(fd);
    return false;
  }
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD | HUPCL;  // HUPCL: lines drop (never rise) when the port closes
  tio.c_cflag &= ~CRTSCTS;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &tio);
  // Like the ports of the original platform, one program at a time: a second opener fails
  // with EBUSY instead of stealing the radio's bytes.
  ioctl(fd, TIOCEXCL);
  if (inBufferSize_ > 0) reservoir_.start(fd, inBufferSize_);
  {
    std::lock_guard failureLock(failureMutex_);
    writeFailure_.clear();
  }
  fd_ = fd;
  return true;
}

void TermiosSerialPort::close() {
  std::scoped_lock lock(configMutex_, writeMutex_);
  const int fd = fd_.exchange(-1);
  if (fd < 0) return;
  reservoir_.stop();
  reservoir_.clear();
  // Let the last commands (a radio's de-initialisation) leave the port, but never wait long:
  // with the handshake held off, close() itself would block for the driver's closing wait.
  // Only output that is still stuck after the limit is discarded (on a pseudo-terminal a
  // flush would also drop what the far end has not read yet).
  int pending = 0;
  for (int waited = 0; waited < kCloseDrainLimitMs; waited += 5) {
    if (ioctl(fd, TIOCOUTQ, &pending) != 0) pending = 0;
    if (pending == 0) break;
    usleep(5000);
  }
  if (pending > 0) tcflush(fd, TCOFLUSH);
  ioctl(fd, TIOCNXCL);  // the tty may outlive this descriptor (another holder): release it
  ::close(fd);
}

bool TermiosSerialPort::isOpen() const { return fd_ >= 0; }

bool TermiosSerialPort::setSettings(const std::string& text) {
  const auto settings = parsePortSettings(text);
  std::lock_guard lock(configMutex_);
  if (fd_ < 0 || !settings) return false;
  termios tio{};
  if (tcgetattr(fd_, &tio) != 0) return false;
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  static constexpr tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
  tio.c_cflag |= kSizes[settings->dataBits - 5];
  if (settings->parity != 'N') tio.c_cflag |= PARENB;
  if (settings->parity == 'O') tio.c_cflag |= PARODD;
  if (settings->stopBits == 2) tio.c_cflag |= CSTOPB;
  const speed_t speed = standardSpeed(settings->baud);
  if (speed != 0) cfsetspeed(&tio, speed);
  if (tcsetattr(fd_, TCSANOW, &tio) != 0) return false;
  return speed != 0 || setCustomBaud(fd_, settings->baud);
}

void TermiosSerialPort::setHandshaking(Handshake handshake) {
  std::lock_guard lock(configMutex_);
  if (fd_ < 0) return;
  termios tio{};
  if (tcgetattr(fd_, &tio) != 0) return;
  tio.c_cflag &= ~CRTSCTS;
  tio.c_iflag &= ~(IXON | IXOFF);
  if (handshake == Handshake::RtsCts) tio.c_cflag |= CRTSCTS;
  if (handshake == Handshake::XonXoff) tio.c_iflag |= IXON | IXOFF;
  tcsetattr(fd_, TCSANOW, &tio);
}

void TermiosSerialPort::setModemLine(int line, bool on) {
  std::lock_guard lock(configMutex_);
  if (fd_ < 0) return;
  ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line);
}

void TermiosSerialPort::setDtr(bool on) { setModemLine(TIOCM_DTR, on); }
void TermiosSerialPort::setRts(bool on) { setModemLine(TIOCM_RTS, on); }

int TermiosSerialPort::bytesWaiting() {
  if (reservoir_.running()) return static_cast<int>(reservoir_.size());
  const int fd = fd_;
  int count = 0;
  if (fd < 0 || ioctl(fd, FIONREAD, &count) != 0) return 0;
  return count;
}

std::vector<uint8_t> TermiosSerialPort::readAll() {
  if (reservoir_.running()) return reservoir_.takeAll();
  std::vector<uint8_t> bytes;
  const int fd = fd_;
  if (fd < 0) return bytes;
  uint8_t chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

bool TermiosSerialPort::write(std::string_view bytes) {
  std::lock_guard lock(writeMutex_);
  const int fd = fd_;
  if (fd < 0) return false;
  // Output held back (full buffer, or the far end holds CTS or sent XOFF) is waited for, but
  // never so long that the keying or polling thread hangs on a device that stopped listening.
  if (writeAll(fd, bytes, [](int f, const char* data, std::size_t size) { return ::write(f, data, size); }))
    return true;
  noteWriteError(errno);
  return false;
}

long TermiosSerialPort::writeWithin(std::string_view bytes, std::chrono::milliseconds wait) {
  std::lock_guard lock(writeMutex_);
  const int fd = fd_;
  if (fd < 0) return -1;
  const long sent =
      rqvel::writeWithin(fd, bytes, wait, [](int f, const char* data, std::size_t size) { return ::write(f, data, size); });
  if (sent < 0) noteWriteError(errno);
  return sent;
}

// Errors of a tty whose device has gone; a stalled line (EAGAIN after the wait) is not one.
void TermiosSerialPort::noteWriteError(int error) {
  if (error != EIO && error != ENXIO && error != ENODEV) return;
  std::lock_guard lock(failureMutex_);
  if (writeFailure_.empty()) writeFailure_ = std::strerror(error);
}

// A tty whose device went away reports a hang-up on poll (and EIO on reads and writes).
std::string TermiosSerialPort::failure() {
  const int fd = fd_;
  if (fd < 0) return {};
  {
    std::lock_guard lock(failureMutex_);
    if (!writeFailure_.empty()) return writeFailure_;
  }
  pollfd pfd{fd, 0, 0};
  if (::poll(&pfd, 1, 0) <= 0) return {};
  if (pfd.revents & POLLNVAL) return "descriptor no longer valid";
  if (pfd.revents & (POLLHUP | POLLERR)) return "the device hung up";
  return {};
}

void TermiosSerialPort::discardInput() {
  std::lock_guard lock(configMutex_);
  if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
  reservoir_.clear();
}

void TermiosSerialPort::setInBufferSize(std::size_t bytes) {
  std::lock_guard lock(configMutex_);
  inBufferSize_ = bytes;
}

void TermiosSerialPort::discardOutput() {
  std::lock_guard lock(configMutex_);
  if (fd_ >= 0) tcflush(fd_, TCOFLUSH);
}

}  // namespace rqvel

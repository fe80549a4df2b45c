#include "recording_serial_port.h"

#include <cstdio>

namespace rqvel {

// Taking each byte as unsigned char keeps FE at two digits; a negative signed char would widen to
// FFFFFFFE. No bytes give an empty text.
std::string hexBytes(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", c);
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

RecordingSerialPort::RecordingSerialPort(std::unique_ptr<SerialPort> inner) : inner_(std::move(inner)) {}

// Takes the mutex itself, so a caller must not hold it: std::mutex is not recursive.
void RecordingSerialPort::record(std::string entry) {
  std::lock_guard lock(mutex_);
  trace_.push_back(std::move(entry));
}

// A forced failure leaves the inner port untouched. The entry waits for the result because its
// wording depends on it, and a failed open leaves the flags as they were.
bool RecordingSerialPort::open(const std::string& device, std::string* reason) {
  bool ok = true;
  {
    std::lock_guard lock(mutex_);
    if (!failReason_.empty()) {
      if (reason) *reason = failReason_;
      ok = false;
    }
  }
  if (ok && inner_) ok = inner_->open(device, reason);
  record((ok ? "open " : "open failed ") + device);
  std::lock_guard lock(mutex_);
  if (ok) {
    // A port comes up with both lines low, as TermiosSerialPort guarantees.
    open_ = true;
    dtr_ = false;
    rts_ = false;
  }
  return ok;
}

void RecordingSerialPort::close() {
  if (inner_) inner_->close();
  record("close");
  std::lock_guard lock(mutex_);
  open_ = false;
  dtr_ = false;
  rts_ = false;
}

bool RecordingSerialPort::isOpen() const {
  if (inner_) return inner_->isOpen();
  std::lock_guard lock(mutex_);
  return open_;
}

bool RecordingSerialPort::setSettings(const std::string& settings) {
  record("settings " + settings);
  return inner_ ? inner_->setSettings(settings) : isOpen();
}

void RecordingSerialPort::setHandshaking(Handshake handshake) {
  record("handshake " + std::to_string(static_cast<int>(handshake)));
  if (inner_) inner_->setHandshaking(handshake);
}

void RecordingSerialPort::setDtr(bool on) {
  record(on ? "dtr 1" : "dtr 0");
  if (inner_) inner_->setDtr(on);
  std::lock_guard lock(mutex_);
  // A change made while closed is traced and forwarded but not remembered, so dtr() stays false.
  if (open_) dtr_ = on;
}

void RecordingSerialPort::setRts(bool on) {
  record(on ? "rts 1" : "rts 0");
  if (inner_) inner_->setRts(on);
  std::lock_guard lock(mutex_);
  if (open_) rts_ = on;
}

int RecordingSerialPort::bytesWaiting() { return inner_ ? inner_->bytesWaiting() : 0; }

std::vector<uint8_t> RecordingSerialPort::readAll() {
  return inner_ ? inner_->readAll() : std::vector<uint8_t>{};
}

bool RecordingSerialPort::write(std::string_view bytes) {
  record("write " + hexBytes(bytes));
  return inner_ ? inner_->write(bytes) : isOpen();
}

// Only what the port took is recorded: the rest is offered again.
long RecordingSerialPort::writeWithin(std::string_view bytes, std::chrono::milliseconds wait) {
  const long sent = inner_ ? inner_->writeWithin(bytes, wait) : (isOpen() ? static_cast<long>(bytes.size()) : -1);
  if (sent > 0) record("write " + hexBytes(bytes.substr(0, static_cast<std::size_t>(sent))));
  return sent;
}

void RecordingSerialPort::discardInput() {
  record("discard in");
  if (inner_) inner_->discardInput();
}

void RecordingSerialPort::discardOutput() {
  record("discard out");
  if (inner_) inner_->discardOutput();
}

void RecordingSerialPort::setInBufferSize(std::size_t bytes) {
  record("inbuffer " + std::to_string(bytes));
  if (inner_) inner_->setInBufferSize(bytes);
}

// Holds for every later open until replaced; an empty reason lifts it.
void RecordingSerialPort::failOpenWith(std::string reason) {
  std::lock_guard lock(mutex_);
  failReason_ = std::move(reason);
}

PortTrace RecordingSerialPort::trace() const {
  std::lock_guard lock(mutex_);
  return trace_;
}

void RecordingSerialPort::clearTrace() {
  std::lock_guard lock(mutex_);
  trace_.clear();
}

bool RecordingSerialPort::dtr() const {
  std::lock_guard lock(mutex_);
  return dtr_;
}

bool RecordingSerialPort::rts() const {
  std::lock_guard lock(mutex_);
  return rts_;
}

}  // namespace rqvel

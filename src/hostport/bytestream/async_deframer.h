// Start/stop deframing of a raw bit stream (ASYNC_EOM): a 0 start bit, eight data bits least
// significant first, a 1 stop bit. The byte is handed out as soon as its eighth data bit
// arrives; a missing stop bit only delays the next start. Eight 0 bits in a row also ask the
// caller to flush whatever it has grouped (the end of a message is followed by zeros); a run
// longer than any start/stop data holds tells it that the data has ended (the transmitter's
// trailing zeros).
//
//   AsyncDeframer d(onByte, onZeroRun, onDataEnded);
//   d.feedByte(decoded);   // eight bits, most significant (earliest) first
//   d.putBit(bit);
//   d.reset();             // a new reception: waiting for a start bit, nothing half-read
#pragma once

#include <cstdint>
#include <functional>

namespace rqvel {

class AsyncDeframer {
 public:
  using ByteFn = std::function<void(uint8_t)>;
  using ZeroRunFn = std::function<void()>;
  using DataEndedFn = std::function<void()>;

  static constexpr int kIdle = 0;
  static constexpr int kStopBit = 9;
  static constexpr int kZeroRunFlush = 8;
  // A NUL frame holds 9 zero bits in a row, 16 when the transmitter pads its last byte behind
  // it; the flush behind the data holds 176.
  static constexpr int kDataEndedZeros = 24;

  AsyncDeframer(ByteFn onByte, ZeroRunFn onZeroRun, DataEndedFn onDataEnded = nullptr)
      : onByte_(std::move(onByte)), onZeroRun_(std::move(onZeroRun)), onDataEnded_(std::move(onDataEnded)) {}

  void putBit(int bit);
  // A reset from inside one of the callbacks also drops the rest of the byte being fed.
  void feedByte(uint8_t byte) {
    const unsigned generation = generation_;
    for (int i = 7; i >= 0 && generation == generation_; --i) putBit((byte >> i) & 1);
  }
  void reset();

  int state() const { return state_; }
  uint8_t shift() const { return shift_; }
  int zeroRun() const { return zeroRun_; }

 private:
  ByteFn onByte_;
  ZeroRunFn onZeroRun_;
  DataEndedFn onDataEnded_;
  int state_ = kIdle;
  uint8_t shift_ = 0;
  int zeroRun_ = 0;
  int zeroBits_ = 0;  // the whole run, past the flushes
  unsigned generation_ = 0;
};

}  // namespace rqvel

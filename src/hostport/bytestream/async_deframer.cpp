/*
 * Steps one bit at a time through start, data and stop, while two counters track zero runs
 * independently of the frame position.
 */
#include "async_deframer.h"

namespace rqvel {

void AsyncDeframer::putBit(int bit) {
  const bool one = bit != 0;
  if (one) {
    zeroRun_ = 0;
    zeroBits_ = 0;
  } else {
    // Restarts after eight zeros while zeroBits_ runs on: 24 zeros flush three times, then report
    // the data's end once.
    if (++zeroRun_ == kZeroRunFlush) {
      zeroRun_ = 0;
      if (onZeroRun_) onZeroRun_();
    }
    if (++zeroBits_ == kDataEndedZeros && onDataEnded_) onDataEnded_();
  }

  if (state_ == kIdle) {
    if (!one) {
      shift_ = 0;
      state_ = 1;
    }
  } else if (state_ <= 8) {
    if (one) shift_ = static_cast<uint8_t>(shift_ | (1u << (state_ - 1)));
    if (++state_ == kStopBit && onByte_) onByte_(shift_);
  } else if (one) {
    state_ = kIdle;
  }
}

void AsyncDeframer::reset() {
  state_ = kIdle;
  shift_ = 0;
  zeroRun_ = 0;
  zeroBits_ = 0;
  ++generation_;
}

}  // namespace rqvel

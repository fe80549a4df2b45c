/*
 * Gates decoded bits, then shifts them into bytes.
 */
#include "data_byte_packer.h"

namespace rqvel {

void DataBytePacker::put(int bit) {
  if (stopped_) return;
  if (skip_ > 0) {
    --skip_;
    return;
  }
  // Needs no clearing between bytes: eight shifts push the old bits out.
  shift_ = static_cast<uint8_t>((shift_ << 1) | (bit & 1));
  if (++count_ == 8) {
    count_ = 0;
    if (ctx_.byteSink) ctx_.byteSink(shift_);
  }
}

}  // namespace rqvel

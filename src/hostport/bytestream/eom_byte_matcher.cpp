#include "eom_byte_matcher.h"

namespace rqvel {

void EomByteMatcher::release() {
  const int n = held_;
  held_ = 0;
  for (int i = 0; i < n; ++i) deliver(kPattern[i]);
}

void EomByteMatcher::step(uint8_t byte) {
  const bool completes = held_ == 3 && (byte == kPattern[3] || (variant_ == EomVariant::Transparent && byte == 0x00));
  if (completes) {
    held_ = 0;
    if (onEom_) onEom_();
    return;
  }
  if (held_ < 3 && byte == kPattern[held_]) {
    ++held_;
    return;
  }
  release();
  // The byte that broke a partial pattern may itself start a new one.
  if (byte == kPattern[0]) {
    held_ = 1;
    return;
  }
  deliver(byte);
}

}  // namespace rqvel

#include "sync_group_buffer.h"

namespace rqvel {

void SyncGroupBuffer::put(uint8_t byte) {
  bytes_[count_++] = byte;
  if (count_ == kGroup) flush();
}

void SyncGroupBuffer::flush() {
  if (count_ == 0) return;
  // Take the group first: the receiver may reset (and a new byte arrive) from inside out_.
  const int n = count_;
  const std::array<uint8_t, kGroup> group = bytes_;
  count_ = 0;
  const unsigned generation = generation_;
  for (int i = 0; i < n && generation == generation_; ++i)
    if (out_) out_(group[i]);
}

void SyncGroupBuffer::discard() {
  count_ = 0;
  ++generation_;
}

}  // namespace rqvel

// Synchronous bytes are passed on in groups of 21: a byte becomes visible only when the group
// is complete (the transmitter's trailing zero bits complete the last group) or on a flush.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace rqvel {

class SyncGroupBuffer {
 public:
  using ByteFn = std::function<void(uint8_t)>;
  static constexpr int kGroup = 21;

  explicit SyncGroupBuffer(ByteFn out) : out_(std::move(out)) {}

  void put(uint8_t byte);
  // Hands every waiting byte on, in order; nothing happens when none is waiting.
  void flush();
  // Drops every waiting byte, and the rest of a group being handed on right now (called from
  // inside the callback when the message ended within the group).
  void discard();
  int count() const { return count_; }

 private:
  ByteFn out_;
  std::array<uint8_t, kGroup> bytes_{};
  int count_ = 0;
  unsigned generation_ = 0;
};

}  // namespace rqvel

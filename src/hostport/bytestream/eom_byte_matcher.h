// Finds the byte-aligned end-of-message pattern 4B 65 A5 B2 (raw receiver bytes, before bit
// reversal) in a synchronous byte stream. Bytes that might begin the pattern are held back;
// when the pattern breaks, the held bytes are released in order ahead of the byte that broke
// it, so no byte is lost or repeated. The pattern itself is never delivered.
// The transparent variant also accepts 4B 65 A5 00.
//
//   EomByteMatcher m(EomVariant::SyncEom, deliver, onEom);
//   m.step(rawByte);
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace rqvel {

enum class EomVariant { SyncEom, Transparent };

class EomByteMatcher {
 public:
  using ByteFn = std::function<void(uint8_t)>;
  using EomFn = std::function<void()>;
  static constexpr std::array<uint8_t, 4> kPattern = {0x4B, 0x65, 0xA5, 0xB2};

  EomByteMatcher(EomVariant variant, ByteFn deliver, EomFn onEom)
      : variant_(variant), deliver_(std::move(deliver)), onEom_(std::move(onEom)) {}

  void step(uint8_t byte);
  // Bytes of a possible pattern start held back (0..3).
  int held() const { return held_; }
  // No more bytes follow (the signal was lost): what is held back was data after all.
  void release();
  // The message ended elsewhere: what is held back belongs to no message.
  void clear() { held_ = 0; }

 private:
  void deliver(uint8_t b) {
    if (deliver_) deliver_(b);
  }

  EomVariant variant_;
  ByteFn deliver_;
  EomFn onEom_;
  int held_ = 0;
};

}  // namespace rqvel

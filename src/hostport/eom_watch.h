// EomWatch: where a received message ends, decided byte by byte from its last few bytes, for
// both delivery paths (the host's data port and the receive pane). It applies the one
// end-of-message rule of findEomCut (see bytestream/eom_patterns.h): a full form of the pattern
// ends an ASYNC_EOM message where it stands; a fragment ends a message only as a damaged end,
// close to its end and with nothing but zeros behind it; anywhere else those bytes are data.
// Only a short window is kept, so a message of any length costs the same per byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modem/modem_types.h"

namespace rqvel {

class EomWatch {
 public:
  enum class Kind { None, Hardware, Full, Damaged };
  struct Finding {
    Kind kind = Kind::None;
    // The damaged end is a fragment other than D2 5A ("Partial EOM Detected").
    bool partial = false;
    // Bytes other than NUL from the end of the message to the last byte seen: the pattern's,
    // which are no part of the message.
    std::size_t patternBytes = 0;
  };

  // One user byte (NUL included), as it is delivered.
  Finding onByte(uint8_t byte, FramingMode framing);
  // Only zeros have followed the last user byte, as long as the transmitter's flush.
  Finding onDataEnded(FramingMode framing) const;
  void clear() { size_ = 0; }

  // Bytes kept (a run of NULs counts as one): the four-byte window and the NULs around it.
  static constexpr std::size_t kKeep = 16;
  // The most bytes at the end of a message that a pattern or its fragment can take.
  static constexpr std::size_t kPatternReach = 4;

 private:
  std::string_view window() const { return {reinterpret_cast<const char*>(bytes_.data()), size_}; }
  Finding finding(std::string_view text, const struct EomCut& cut) const;

  std::array<uint8_t, kKeep> bytes_{};
  std::size_t size_ = 0;
};

}  // namespace rqvel

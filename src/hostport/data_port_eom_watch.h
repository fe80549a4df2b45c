// DataPortEomWatch: the end-of-message check of the data-port path. The host gets every byte
// as it arrives; this only decides when the receiver is reset, looking at the last few bytes
// (so a message of any length costs the same per byte and no memory grows with it).
//
// The rule for what counts as an end of message:
// - ASYNC_EOM: a full form of the pattern (69 5A 9B, DA 4B 13, D2 5A 9B, D2 A6 A5) ends the
//   message where it stands; 69 5A 9B also reports "Hardware Modem Detected".
// - A fragment of the pattern (ASYNC_EOM: D2 5A, 69 5A, 5A 9B, DA 4B, 4B 13, D2 A6, A6 A5,
//   D2 52 behind a NUL, the transmitter's terminator; SYNC_EOM: D2 A6 A5, D2 A6, A6 A5, the
//   byte-aligned pattern whose last bytes were damaged) is a damaged end of message only when
//   it starts within the last four bytes (NUL bytes at the end not counted) and the
//   transmission's data has ended behind it (only zeros followed, as long as the transmitter's
//   flush). Anywhere else it is data: "iZ" in a text, or those bytes in binary data, arrive
//   whole and the reception goes on.
// - SYNC_NOE carries no pattern.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modem/modem_types.h"

namespace rqvel {

class DataPortEomWatch {
 public:
  enum class Finding { None, Hardware, Full, Damaged };

  // One user byte as delivered to the host (NUL included).
  Finding onByte(uint8_t byte, FramingMode framing);
  // Only zeros have followed the last user byte for as long as the transmitter's flush.
  Finding onDataEnded(FramingMode framing) const;
  void clear() { size_ = 0; }

  // Bytes kept (a run of NULs counts as one): the four-byte window and the NULs around it.
  static constexpr std::size_t kKeep = 16;

 private:
  std::string_view tail() const { return {reinterpret_cast<const char*>(bytes_.data()), size_}; }

  std::array<uint8_t, kKeep> bytes_{};
  std::size_t size_ = 0;
};

}  // namespace rqvel

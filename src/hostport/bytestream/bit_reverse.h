// The receiver packs the earliest decoded bit into bit 7, while user bytes travel least
// significant bit first: synchronous bytes are mirrored before anyone sees them.
#pragma once

#include <cstdint>

namespace rqvel {

constexpr uint8_t reverseBits(uint8_t b) {
  b = static_cast<uint8_t>(((b & 0xF0) >> 4) | ((b & 0x0F) << 4));
  b = static_cast<uint8_t>(((b & 0xCC) >> 2) | ((b & 0x33) << 2));
  b = static_cast<uint8_t>(((b & 0xAA) >> 1) | ((b & 0x55) << 1));
  return b;
}

}  // namespace rqvel

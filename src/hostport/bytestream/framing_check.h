// What a framing cannot carry: the places in a message where the receive side's rules
// (ReceivedByteRouter, findEomCut) end the message early, so that the bytes from there on never
// arrive. For the transmitter to warn before sending.
//
//   for (const UncarriedBytes& u : findUncarriedBytes(SYNC_NOE, data, n)) ...
//   deliveredBytes(list, n)   // how much of the message arrives: 0 means nothing at all
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "modem/modem_types.h"

namespace rqvel {

struct UncarriedBytes {
  size_t offset;     // first byte that does not arrive
  size_t length;     // bytes from there that make the receiver end the message
  const char* what;  // why, for a warning: "the end-of-message pattern", ...
};

// In order of offset. ASYNC_EOM: every full end-of-message form (with a NUL right in front,
// which is taken for the terminator); SYNC_EOM: every end-of-message pattern, and a fragment
// of it followed by a flush's worth of zero bytes; SYNC_NOE: every run of zero bytes as long
// as the flush, and the zero bytes at the end.
std::vector<UncarriedBytes> findUncarriedBytes(FramingMode framing, const uint8_t* data, size_t length);

// Bytes at the start of the message that arrive as sent.
inline size_t deliveredBytes(const std::vector<UncarriedBytes>& found, size_t length) {
  return found.empty() ? length : found.front().offset;
}

}  // namespace rqvel

// Start/stop framing of user bytes for ASYNC_EOM transmissions.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace rqvel {

constexpr int kAsyncFrameBufferBytes = 41980;
constexpr int kAsyncMaxDataBytes = 33582;

// 0xFF, then each byte and one NUL after them as start bit 0, eight data bits least
// significant first and stop bit 1, packed most significant bit first. The bits of the last,
// partly filled byte sit at positions k..1 (or it is 0x00). Empty when the message is longer
// than kAsyncMaxDataBytes: nothing is truncated.
std::optional<std::vector<uint8_t>> frameAsync(const uint8_t* data, int length);

}  // namespace rqvel

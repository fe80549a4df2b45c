#include "frame_async.h"

namespace rqvel {

std::optional<std::vector<uint8_t>> frameAsync(const uint8_t* data, int length) {
  if (length < 0 || length > kAsyncMaxDataBytes || (length > 0 && !data)) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(kAsyncFrameBufferBytes);
  out.push_back(0xFF);
  unsigned current = 0;
  int bits = 0;
  auto put = [&](unsigned bit) {
    current = (current << 1) | bit;
    if (++bits == 8) {
      out.push_back(static_cast<uint8_t>(current));
      current = 0;
      bits = 0;
    }
  };
  // The character after the data is the text's terminating NUL; it is framed too.
  for (int i = 0; i <= length; ++i) {
    const unsigned c = i < length ? data[i] : 0u;
    put(0);
    for (int b = 0; b < 8; ++b) put((c >> b) & 1u);
    put(1);
  }
  out.push_back(static_cast<uint8_t>(current << 1));
  return out;
}

}  // namespace rqvel

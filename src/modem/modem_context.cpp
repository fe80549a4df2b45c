/*
 * Formats text events in a stack buffer and passes them to the event sink, which runs before the
 * call returns. The pointer is dead afterwards, so a sink that needs the text later must copy it.
 * Text beyond 2047 characters is cut.
 */
#include "modem_context.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "timestamp.h"

namespace rqvel {
namespace {

// Text payloads are handed out as float pointers, so the buffer must be float-aligned.
struct alignas(float) TextBuffer {
  char text[2048];
};

}  // namespace

void ModemContext::emitText(const char* format, ...) const {
  TextBuffer buf;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf.text, sizeof buf.text, format, args);
  va_end(args);
  emit(EV_TEXT, reinterpret_cast<const float*>(buf.text));
}

void ModemContext::emitStampedText(const char* format, ...) const {
  TextBuffer body;
  va_list args;
  va_start(args, format);
  std::vsnprintf(body.text, sizeof body.text, format, args);
  va_end(args);
  TextBuffer buf;
  const std::string stamp = timestampSource ? timestampSource() : nowTimestamp();
  const size_t n = std::min(stamp.size(), sizeof buf.text - 3);
  std::memcpy(buf.text, stamp.data(), n);
  buf.text[n] = ':';
  buf.text[n + 1] = ' ';
  // Space left after the stamp, the two separator characters and the NUL: a 20-character stamp
  // leaves 2048 - 20 - 3 = 2025.
  const size_t room = sizeof buf.text - n - 3;
  const size_t len = std::min(std::strlen(body.text), room);
  std::memcpy(buf.text + n + 2, body.text, len);
  buf.text[n + 2 + len] = '\0';
  emit(EV_TEXT, reinterpret_cast<const float*>(buf.text));
}

}  // namespace rqvel

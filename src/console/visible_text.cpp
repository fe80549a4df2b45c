#include "visible_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace rqvel {
namespace {

void appendControl(std::string& out, unsigned char c) {
  out += '^';
  out += c == 0x7F ? '?' : static_cast<char>(c + '@');
}

void appendMeta(std::string& out, unsigned char c) {
  out += "M-";
  const unsigned char low = c & 0x7F;
  if (low < 0x20 || low == 0x7F) appendControl(out, low);
  else out += static_cast<char>(low);
}

// The length of the UTF-8 character at the start of `text` that is safe to show, or 0.
std::size_t printableUtf8(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07;
  else return 0;
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates, code points past Unicode and the C1 controls are not shown.
  static constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  if (code >= 0x80 && code <= 0x9F) return 0;
  return length;
}

// How many bytes at the end of `text` begin a UTF-8 character that has not come whole yet.
std::size_t unfinishedUtf8(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    const std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    return c >= 0xC2 && back < length ? back : 0;
  }
  return 0;
}

}  // namespace

std::string VisibleTextStream::feed(std::string_view text) {
  held_.append(text);
  const std::size_t keep = utf8_ ? unfinishedUtf8(held_) : 0;
  std::string shown = visibleText(std::string_view(held_).substr(0, held_.size() - keep), utf8_);
  held_.erase(0, held_.size() - keep);
  return shown;
}

std::string visibleText(std::string_view text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r' || c == '\t' || (c >= 0x20 && c < 0x7F)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      appendControl(out, c);
      ++i;
      continue;
    }
    if (const std::size_t length = utf8 ? printableUtf8(text.substr(i)) : 0; length > 0) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    appendMeta(out, c);
    ++i;
  }
  return out;
}

bool environmentIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    // The first one set decides, as it does for the C library.
    return std::strstr(value, "UTF-8") || std::strstr(value, "utf8") || std::strstr(value, "UTF8") ||
           std::strstr(value, "utf-8");
  }
  return false;
}

}  // namespace rqvel

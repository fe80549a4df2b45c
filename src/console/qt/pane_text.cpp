/*
 * Converts text between the console's bytes and the widgets' QString; consoleLength() must agree
 * with consoleText(), so a change to one needs the same change in the other.
 */
#include "pane_text.h"

namespace rqvel {
namespace {

bool isLineEnd(QChar c) { return c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator; }

}  // namespace

QString shownText(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (char c : bytes)
    if (c != '\r') text.append(QChar(static_cast<unsigned char>(c)));
  return text;
}

std::string consoleText(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(text.size()) + 16);
  for (QChar c : text) {
    if (isLineEnd(c)) {
      bytes += "\r\n";
    } else {
      // Works on UTF-16 units, so a character held as a surrogate pair becomes two '?', matching
      // the two that size() counts.
      const char16_t u = c.unicode();
      bytes += u < 256 ? static_cast<char>(u) : '?';
    }
  }
  return bytes;
}

std::size_t consoleLength(const QString& text) {
  std::size_t n = static_cast<size_t>(text.size());
  for (QChar c : text)
    if (isLineEnd(c)) ++n;
  return n;
}

}  // namespace rqvel

/*
 * Converts line settings to text and back; parsing checks the ranges, formatting does not.
 */
#include "port_settings_text.h"

#include <cctype>
#include <cstdio>

namespace rqvel {

std::string formatPortSettings(int baud, char parity, int dataBits, int stopBits) {
  // Three ints of up to 11 characters, parity, commas and terminator need 38 bytes.
  char text[48];
  std::snprintf(text, sizeof text, "%d,%c,%d,%d", baud, parity, dataBits, stopBits);
  return text;
}

std::optional<LineSettings> parsePortSettings(const std::string& text) {
  LineSettings s;
  char parity = 0;
  char tail = 0;
  // A fifth conversion means trailing text, even one space: "9600,n,8,1x" yields 5 and is
  // rejected.
  if (std::sscanf(text.c_str(), "%d,%c,%d,%d%c", &s.baud, &parity, &s.dataBits, &s.stopBits, &tail) != 4) {
    return std::nullopt;
  }
  s.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(parity)));
  if (s.baud <= 0) return std::nullopt;
  if (s.parity != 'N' && s.parity != 'E' && s.parity != 'O') return std::nullopt;
  if (s.dataBits < 5 || s.dataBits > 8) return std::nullopt;
  if (s.stopBits != 1 && s.stopBits != 2) return std::nullopt;
  return s;
}

}  // namespace rqvel

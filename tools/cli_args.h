// Argument parsing shared by the rqvel-modem commands: one wording for usage errors and one
// reading of numbers, framings and carriers across tx, rx and channel.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "modem/modem_types.h"

namespace rqvel::cli {

// Prints "rqvel-modem COMMAND: message" with a pointer to --help; returns exit status 2.
inline int usageError(const char* command, const std::string& message) {
  std::fprintf(stderr, "rqvel-modem %s: %s\n(see rqvel-modem %s --help)\n", command, message.c_str(), command);
  return 2;
}

// A whole decimal int, nothing before or after it.
inline bool parseInt(const char* text, int& value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (!text[0] || *end || errno == ERANGE || v < -2147483647L || v > 2147483647L) return false;
  value = static_cast<int>(v);
  return true;
}

// A finite number, nothing before or after it.
inline bool parseNumber(const char* text, double& value) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (!text[0] || *end || errno == ERANGE || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// The framings that send data: SYNC_NOE, SYNC_EOM, ASYNC_EOM.
inline bool parseFraming(const std::string& text, FramingMode& framing) {
  if (text == "SYNC_NOE") framing = SYNC_NOE;
  else if (text == "SYNC_EOM") framing = SYNC_EOM;
  else if (text == "ASYNC_EOM") framing = ASYNC_EOM;
  else return false;
  return true;
}

// One of the three audio carriers, 1800, 1650 or 1500 Hz.
inline bool parseCarrier(const char* text, int& hz) {
  int v = 0;
  if (!parseInt(text, v) || (v != 1800 && v != 1650 && v != 1500)) return false;
  hz = v;
  return true;
}

}  // namespace rqvel::cli

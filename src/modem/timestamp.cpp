/*
 * Formats a time as UTC text through a fixed month table; nowTimestamp applies it to the current
 * clock.
 */
#include "timestamp.h"

#include <cstdio>

namespace rqvel {

std::string formatTimestamp(std::time_t t) {
  static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  // Fills the local tm, so concurrent callers share no static buffer.
  gmtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s-%02d-%04d %02d:%02d:%02d", kMonths[tm.tm_mon % 12], tm.tm_mday,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string nowTimestamp() { return formatTimestamp(std::time(nullptr)); }

}  // namespace rqvel

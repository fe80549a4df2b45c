// UTC time stamps of event and log lines: "Dec-15-2026 04:06:01" (format "%b-%d-%Y %X" in
// the C locale), written by hand so that a locale set by the GUI cannot change them.
#pragma once

#include <ctime>
#include <string>

namespace rqvel {

std::string formatTimestamp(std::time_t t);
std::string nowTimestamp();

}  // namespace rqvel

// The station's web token: a random secret kept in the station folder (WEBTOKEN.DAT, readable by
// its owner only), made the first time it is needed. Beyond loopback every web request must
// carry it. It is never written to an event line or a log.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace rqvel {

std::filesystem::path webTokenPath(const std::filesystem::path& stationDir);

// The token, made (64 hex digits from the system's random source) and stored with mode 0600
// when the folder has none. Empty with `error` set when it can be neither read nor made, or
// when the file is readable by others (a secret that leaked is not used).
std::optional<std::string> loadOrMakeWebToken(const std::filesystem::path& stationDir, std::string& error);

// Compares in time that depends only on the lengths, so that a caller learns nothing from how
// long a wrong guess took.
bool sameToken(std::string_view given, std::string_view token);

}  // namespace rqvel

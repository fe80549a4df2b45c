// Port numbers 1..255 kept in the settings map to device paths through "PORTS.DAT" in the
// station folder: lines "<number> <device path>", "#" starts a comment line. A number without
// a line means /dev/ttyS<number-1>. Number 0 (no port) gives an empty path.
#pragma once

#include <filesystem>
#include <string>

namespace rqvel {

std::string resolvePortDevice(const std::filesystem::path& stationDir, int portNumber);

}  // namespace rqvel

// "VERSION.DAT": the version stamp written at every start.
#pragma once

#include <filesystem>

namespace rqvel {

inline constexpr const char* kVersionStamp = "v200b1000tb1001";

// Writes the stamp and a line end (CR LF, as the station's other text files store it) into
// stationDir/VERSION.DAT. False when the file cannot be created; start-up carries on.
bool writeVersionFile(const std::filesystem::path& stationDir);

}  // namespace rqvel

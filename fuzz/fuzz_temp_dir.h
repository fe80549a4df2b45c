// The fuzz targets' scratch folder: one per process, made on first use and removed at exit.
#pragma once

#include <filesystem>
#include <string_view>

#include "console/temp_station_dir.h"

namespace rqvel::fuzz {

inline const test::TempStationDir& scratchDir() {
  static const test::TempStationDir dir;
  return dir;
}

inline void writeInput(const std::filesystem::path& relative, const uint8_t* data, std::size_t size) {
  scratchDir().writeFile(relative, std::string(reinterpret_cast<const char*>(data), size));
}

}  // namespace rqvel::fuzz

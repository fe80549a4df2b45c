/*
 * Replaces VERSION.DAT with a single line; fclose runs even after a short write, and its failure
 * counts, since buffered bytes may fail there.
 */
#include "version_file.h"

#include <cstdio>
#include <string>

namespace rqvel {

bool writeVersionFile(const std::filesystem::path& stationDir) {
  std::FILE* file = std::fopen((stationDir / "VERSION.DAT").c_str(), "wb");
  if (!file) return false;
  const std::string line = std::string(kVersionStamp) + "\r\n";
  const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace rqvel

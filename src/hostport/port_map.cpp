/*
 * Looks a port number up in the station's map, which is read afresh on each call; the first usable
 * line for the number wins and malformed lines are skipped.
 */
#include "port_map.h"

#include <cctype>
#include <fstream>

namespace rqvel {
namespace {

std::string trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

std::string resolvePortDevice(const std::filesystem::path& stationDir, int portNumber) {
  if (portNumber <= 0) return "";
  std::ifstream file(stationDir / "PORTS.DAT");
  std::string line;
  while (std::getline(file, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::size_t digits = 0;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
    // Three digits at most keep stoi from overflowing; digits alone carry no path.
    if (digits == 0 || digits > 3 || digits == line.size()) continue;
    if (!std::isspace(static_cast<unsigned char>(line[digits]))) continue;
    if (std::stoi(line.substr(0, digits)) != portNumber) continue;
    // Only the ends are trimmed, so a path may contain spaces.
    const std::string device = trim(line.substr(digits));
    if (!device.empty()) return device;
  }
  // Also reached when the file cannot be opened: port 1 gives /dev/ttyS0.
  return "/dev/ttyS" + std::to_string(portNumber - 1);
}

}  // namespace rqvel

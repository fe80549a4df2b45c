// The port settings text "baud,parity,data,stop" ("%d,%c,%d,%d").
#pragma once

#include <optional>
#include <string>

namespace rqvel {

struct LineSettings {
  int baud = 9600;
  char parity = 'N';  // 'N', 'E' or 'O'
  int dataBits = 8;   // 5..8
  int stopBits = 1;   // 1 or 2
};

std::string formatPortSettings(int baud, char parity, int dataBits, int stopBits);
// Accepts lower-case parity letters; nullopt for anything the port cannot run with.
std::optional<LineSettings> parsePortSettings(const std::string& text);

}  // namespace rqvel

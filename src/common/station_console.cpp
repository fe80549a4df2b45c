#include "station_console.h"

#include "modem/timestamp.h"

namespace rqvel {

std::string formatEventLine(std::string_view text) {
  std::string line = nowTimestamp();
  line += ": ";
  line += text;
  return line;
}

void StationConsole::appendEventLine(std::string_view text) { appendToPane(PaneId::Event, formatEventLine(text)); }

void StationConsole::showNotice(std::string_view text, std::string_view caption, MessageBoxKind) {
  appendEventLine(std::string(caption) + ": " + std::string(text) + "\r\n");
}

void StationConsole::showBufferingStatus(int phase) {
  if (statusField(StatusFieldId::Status) == kStatusTransmit) return;
  setStatusField(StatusFieldId::Status, phase == 1 ? kStatusBuffering1 : kStatusBuffering2);
}

void StationConsole::showIdleStatus(int request) {
  if (request != 1) return;
  if (statusField(StatusFieldId::Status) == kStatusTransmit) return;
  setStatusField(StatusFieldId::Status, kStatusIdle);
}

}  // namespace rqvel

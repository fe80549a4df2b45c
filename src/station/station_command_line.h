// The `rqvel` command line: the station itself, or `rqvel config`.
#pragma once

#include <string>
#include <vector>

#include "station.h"

namespace rqvel {

struct StationCommandLine {
  enum class Action { Run, Config, ListAudio, Help, Version, Error };
  Action action = Action::Run;
  bool headless = false;
  bool help = false;  // config --help
  bool webToken = false;  // config --web-token
  StationOptions options;
  std::vector<std::string> configItems;  // FIELD or FIELD=VALUE
  std::string error;
};

StationCommandLine parseStationCommandLine(int argc, char** argv);

extern const char* const kStationUsage;
extern const char* const kConfigUsage;

}  // namespace rqvel

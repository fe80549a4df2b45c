// A station folder whose data port 3 is the given pseudo-terminal, so the station starts under
// remote control with a host on the other end.
#pragma once

#include <string>

#include "common/station_settings.h"
#include "console/temp_station_dir.h"

namespace rqvel::test {

inline void prepareRemoteStation(const TempStationDir& dir, const std::string& hostPty, int baud = 115200) {
  dir.writeFile("PORTS.DAT", "3 " + hostPty + "\n");
  StationSettings settings{};
  applySettingsDefaults(settings);
  settings.dataPort = 3;
  settings.dataBaud = baud;
  saveSettings(dir.path(), settings);
}

}  // namespace rqvel::test

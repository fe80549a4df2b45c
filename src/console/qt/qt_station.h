// The station with its window: rqvel without --headless.
#pragma once

#include "station/station.h"

namespace rqvel {

// Creates the application and the window, starts the station behind it and runs until EXIT or
// the window is closed; then the station ends the matching way and saves its settings and the
// window's placement. Returns the program's exit status.
int runQtStation(const StationOptions& options, int argc, char** argv);

}  // namespace rqvel

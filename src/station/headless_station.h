// A station without a window: the headless console on standard output, standard input as the
// command box, and SIGINT, SIGTERM or SIGHUP ending it as EXIT does.
#pragma once

#include "station.h"

namespace rqvel {

// Runs until a signal or the host's EXIT MDM; returns the exit status.
int runHeadlessStation(const StationOptions& options);

}  // namespace rqvel

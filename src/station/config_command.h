// `rqvel config`: the settings record shown and changed by field name.
#pragma once

#include <cstdio>

#include "station_command_line.h"

namespace rqvel {

// Prints to out, errors to err. Exit status 0, or 2 for an unknown field, a bad value or a
// VEL.DAT that cannot be written.
int runConfigCommand(const StationCommandLine& line, std::FILE* out, std::FILE* err);

}  // namespace rqvel

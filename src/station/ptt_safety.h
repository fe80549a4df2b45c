// The last line of defence against a transmitter left keyed: when the process dies of a fatal
// signal or an exception nobody caught, the radio's PTT-off command is written to the CAT port
// and both of its lines are dropped (and a Hamlib radio released as far as that can be done
// without Hamlib), by an async-signal-safe path, before the process ends.
// The station arms it for each transmission and disarms it when the radio is unkeyed.
#pragma once

#include <string_view>

#include "radio/ptt_release.h"

namespace rqvel::ptt_safety {

// Installs the handlers once for the process (SIGSEGV, SIGBUS, SIGILL, SIGFPE, and SIGABRT,
// where an uncaught exception ends). The handlers then re-raise the signal with its default
// action.
void install();

// From now until disarm: on a crash, write `pttOffBytes` (at most 64 bytes; empty when CAT
// keying is not in use) to the CAT port open on `catFd` and drop its DTR and RTS. The
// descriptor is duplicated, so the CAT port may be closed and reopened meanwhile. `hamlib`:
// what releases a Hamlib radio in use (its descriptor duplicated as well).
void arm(int catFd, std::string_view pttOffBytes, const PttRelease& hamlib = {});
void disarm();

// What the handlers do; async-signal-safe.
void releaseNow();

}  // namespace rqvel::ptt_safety

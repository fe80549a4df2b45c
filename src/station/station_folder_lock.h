// One station per station folder. Two stations in one folder would key the one radio, take
// turns on its ports and write VEL.DAT over each other's; a station holds a lock on its folder
// for as long as it runs, which the system lets go however the station ends.
#pragma once

#include <filesystem>
#include <sys/types.h>

namespace rqvel {

// The lock file of a station folder (hidden: it is the station's, not the operator's).
std::filesystem::path stationLockPath(const std::filesystem::path& stationDir);

// Takes the folder's lock for the rest of this process. Returns 0 when it is taken (or the
// folder cannot hold a lock file: a read-only folder has no settings to lose either), else the
// process number of the station that holds it (-1 when it could not be read).
pid_t lockStationFolder(const std::filesystem::path& stationDir);

// The process number of the station running in the folder, 0 when none is (-1 when one is but
// its number could not be read). Takes no lock.
pid_t stationRunningIn(const std::filesystem::path& stationDir);

}  // namespace rqvel

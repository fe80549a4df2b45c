#include "station_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace rqvel {
namespace {

pid_t pidIn(int fd) {
  char text[32] = {};
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  if (got <= 0) return -1;
  const long pid = std::strtol(text, nullptr, 10);
  return pid > 0 ? static_cast<pid_t>(pid) : -1;
}

}  // namespace

std::filesystem::path stationLockPath(const std::filesystem::path& stationDir) {
  return stationDir / ".rqvel-station.lock";
}

pid_t lockStationFolder(const std::filesystem::path& stationDir) {
  // Close-on-exec: a program the station starts (a text viewer for a log) must not keep the
  // folder locked after the station has gone. Left open on purpose until the process ends.
  const int fd = ::open(stationLockPath(stationDir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const pid_t holder = errno == EWOULDBLOCK ? pidIn(fd) : 0;
    ::close(fd);
    return holder;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  return 0;
}

pid_t stationRunningIn(const std::filesystem::path& stationDir) {
  const int fd = ::open(stationLockPath(stationDir).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  pid_t holder = 0;
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) holder = errno == EWOULDBLOCK ? pidIn(fd) : 0;
  ::close(fd);
  return holder;
}

}  // namespace rqvel

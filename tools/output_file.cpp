/*
 * Delivers a command's bytes to a path, standard output or a special file through one descriptor.
 * open() chooses among three modes, descriptor() supplies the descriptor, and commit() finishes.
 * Replace writes a hidden temporary and renames it over the path; InPlace writes straight to the
 * target; Copy spools into an unlinked temporary that commit() sends on. discard() closes and
 * removes what is left, and runs at the start of open(), after a failed commit() and from the
 * destructor.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace rqvel {
namespace {

// write() may take fewer bytes than asked, so the rest is offered again. A result of 0 also counts
// as failure and may leave errno at 0, which is why callers fall back to EIO.
bool writeAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// mkstemp creates files as 0600, so the mode an ordinary new file would get is worked out here: a
// umask of 022 gives 0644. The mask can be read only by setting it, hence the second call to put
// it back.
mode_t newFilePermissions() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string OutputFile::cannotWrite(int err) const { return "cannot write " + name_ + ": " + std::strerror(err); }

std::string OutputFile::writingFailed(int err) const {
  return "writing " + name_ + " failed: " + std::strerror(err);
}

bool OutputFile::open(const std::string& path, bool needsSeek, std::string& error) {
  discard();
  path_ = path;
  needsSeek_ = needsSeek;
  standardOutput_ = path == "-";
  name_ = standardOutput_ ? "standard output" : path;
  if (standardOutput_) {
    mode_ = needsSeek ? Mode::Copy : Mode::InPlace;
    return true;
  }
  struct stat st{}, link{};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    error = cannotWrite(errno);
    return false;
  }
  if (exists && S_ISDIR(st.st_mode)) {
    error = "cannot write " + name_ + ": it is a directory";
    return false;
  }
  // stat follows links and lstat does not. A link to a regular file is therefore no plainFile: a
  // rename would replace the link itself, so its target is written in place.
  const bool plainFile = exists && S_ISREG(st.st_mode) && ::lstat(path.c_str(), &link) == 0 && S_ISREG(link.st_mode);
  if (!exists || plainFile) {
    permissions_ = exists ? (st.st_mode & 07777) : newFilePermissions();
    mode_ = Mode::Replace;
    if (openTemporaryBeside(error)) return true;
    // A writable file in a directory that takes no new names is still written, in place.
    if (!exists || ::access(path.c_str(), W_OK) != 0) return false;
  }
  if (::access(path.c_str(), W_OK) != 0) {
    error = cannotWrite(errno);
    return false;
  }
  mode_ = Mode::InPlace;
  return true;
}

// The temporary shares the target's directory because rename cannot cross file systems:
// "out/a.wav" gives "out/.a.wav.XXXXXX". mkstemp fills in the X's, so it needs a writable buffer.
bool OutputFile::openTemporaryBeside(std::string& error) {
  const size_t slash = path_.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  std::string name = dir + "." + base + ".XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  fd_ = ::mkstemp(buffer.data());
  if (fd_ < 0) {
    error = cannotWrite(errno);
    return false;
  }
  temp_ = buffer.data();
  return true;
}

// The name is removed at once; the data lives until fd_ is closed, and temp_ stays empty.
bool OutputFile::openAnonymousTemporary(std::string& error) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/rqvel-modem.XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  fd_ = ::mkstemp(buffer.data());
  if (fd_ < 0) {
    error = "cannot make a temporary copy for " + name_ + ": " + std::strerror(errno);
    return false;
  }
  ::unlink(buffer.data());
  return true;
}

int OutputFile::descriptor(std::string& error) {
  if (fd_ >= 0) return fd_;
  if (mode_ == Mode::Copy) {
    target_ = STDOUT_FILENO;
    return openAnonymousTemporary(error) ? fd_ : -1;
  }
  if (mode_ == Mode::InPlace) {
    const int fd = standardOutput_ ? STDOUT_FILENO : ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = cannotWrite(errno);
      return -1;
    }
    // A pipe fails this seek. The descriptor already opened then becomes target_, and writes go to
    // the temporary.
    if (needsSeek_ && ::lseek(fd, 0, SEEK_CUR) < 0) {
      mode_ = Mode::Copy;
      target_ = fd;
      return openAnonymousTemporary(error) ? fd_ : -1;
    }
    fd_ = fd;
  }
  return fd_;
}

bool OutputFile::write(const void* data, size_t size, std::string& error) {
  const int fd = descriptor(error);
  if (fd < 0) return false;
  if (writeAll(fd, data, size)) return true;
  error = writingFailed(errno ? errno : EIO);
  return false;
}

int OutputFile::copyToTarget() {
  if (::lseek(fd_, 0, SEEK_SET) < 0) return errno;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (!writeAll(target_, buffer.data(), static_cast<size_t>(n))) return errno ? errno : EIO;
  }
}

// Both members end as -1 even when a close fails, so a second call does nothing.
int OutputFile::closeDescriptors() {
  int err = 0;
  for (int* fd : {&fd_, &target_}) {
    if (*fd >= 0 && *fd != STDOUT_FILENO && ::close(*fd) != 0 && err == 0) err = errno;
    *fd = -1;
  }
  return err;
}

// Asking for the descriptor first creates or truncates an in-place target even if nothing was
// written. Closing precedes the rename, so a write error reported at close still keeps the old
// file.
bool OutputFile::commit(std::string& error) {
  if (descriptor(error) < 0) return false;
  int err = 0;
  // Synced before the rename, so that a crash cannot leave the name on an empty file.
  if (mode_ == Mode::Replace && (::fchmod(fd_, permissions_) != 0 || (::fsync(fd_) != 0 && errno != EINVAL))) err = errno;
  if (err == 0 && mode_ == Mode::Copy) err = copyToTarget();
  const int closeError = closeDescriptors();
  if (err == 0) err = closeError;
  if (err == 0 && mode_ == Mode::Replace && ::rename(temp_.c_str(), path_.c_str()) != 0) err = errno;
  if (err != 0) {
    error = writingFailed(err);
    discard();
    return false;
  }
  temp_.clear();
  return true;
}

void OutputFile::discard() {
  closeDescriptors();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

// Compares device and inode, so hard links and different spellings match, while a missing file
// matches nothing.
bool sameFile(const std::string& a, const std::string& b) {
  if (a == "-" || b == "-") return false;
  struct stat sa{}, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace rqvel

#include "file_to_send.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace rqvel {

FileReadResult readFileToSend(const std::filesystem::path& path, std::string& bytes) {
  bytes.clear();
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer. The type is
  // checked on the open descriptor, so the file cannot be swapped after the check.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return FileReadResult::NotFound;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileReadResult::NotFound;
  }
  bytes.resize(kLargestFileToSend + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(fd);
  bytes.resize(got);
  return got > kLargestFileToSend ? FileReadResult::TooLarge : FileReadResult::Read;
}

}  // namespace rqvel

// A pseudo-terminal pair standing in for a serial cable: the station opens the slave's path
// as its port, the test reads and writes the master end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace rqvel::test {

class PtyPair {
 public:
  PtyPair() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) == 0) path_ = name;
  }
  ~PtyPair() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& slavePath() const { return path_; }

  // Everything that has arrived at the master end: waits up to firstMs for the first byte,
  // then reads until the line has been quiet for quietMs.
  std::string drain(int firstMs = 200, int quietMs = 30) {
    std::string bytes;
    int timeout = firstMs;
    for (;;) {
      pollfd pfd{master_, POLLIN, 0};
      if (poll(&pfd, 1, timeout) <= 0 || !(pfd.revents & POLLIN)) break;
      char chunk[512];
      const ssize_t got = read(master_, chunk, sizeof chunk);
      if (got <= 0) break;
      bytes.append(chunk, static_cast<size_t>(got));
      timeout = quietMs;
    }
    return bytes;
  }

  void sendToStation(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }

  // A host that holds the line with flow control: while held, nothing the station writes
  // comes through, and its writes wait.
  void holdOutput(bool held) { tcflow(slave_, held ? TCOOFF : TCOON); }

  // The cable pulled: the far end goes away, as a USB serial adapter does when unplugged.
  void closeMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

}  // namespace rqvel::test

// A Hamlib rig daemon (rigctld) on 127.0.0.1 driving Hamlib's dummy radio, started for a test
// and ended with it, and a client that asks it what it holds, on a connection of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace rqvel::test {

inline constexpr const char* kRigctld = "/usr/bin/rigctld";

class RigctldProcess {
 public:
  RigctldProcess() {
    // Another test (or another test run beside this one) may take the port between the check
    // that it is free and the daemon's bind: that daemon then exits at once, and a connection
    // would reach the other's. So the daemon must still run once it answers, or a new port is
    // tried.
    for (int attempt = 0; attempt < 5 && !ready_; ++attempt) {
      port_ = freePort();
      spawn();
    }
  }
  // The daemon restarted on its port, as an operator or systemd restarts it: every connection
  // to the old one is gone.
  bool restart() {
    stop();
    ready_ = false;
    for (int attempt = 0; attempt < 20 && !ready_; ++attempt) {
      spawn();
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ready_;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    ready_ = false;
  }
  ~RigctldProcess() { stop(); }
  RigctldProcess(const RigctldProcess&) = delete;
  RigctldProcess& operator=(const RigctldProcess&) = delete;

  bool ready() const { return ready_; }
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }

  // One command of the daemon's text protocol ("t" the PTT, "f" the frequency, "m" the mode);
  // the first line of its answer, empty when none came.
  std::string ask(const std::string& command) const {
    const int fd = connectTo();
    if (fd < 0) return "";
    const std::string line = command + "\n";
    std::string answer;
    if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
      char c;
      pollfd p{fd, POLLIN, 0};
      while (::poll(&p, 1, 3000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') answer += c;
    }
    ::close(fd);
    return answer;
  }

 private:
  static int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
  }
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;  // exited (and reaped)
    return false;
  }
  void spawn() {
    const std::string port = std::to_string(port_);
    std::vector<std::string> argv{kRigctld, "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", port};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, kRigctld, nullptr, nullptr, args.data(), environ) != 0) {
      pid_ = -1;
      return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (running() && std::chrono::steady_clock::now() < until) {
      const int fd = connectTo();
      if (fd >= 0) {
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ready_ = running();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ready_) stop();
  }
  int connectTo() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    ::close(fd);
    return -1;
  }

  pid_t pid_ = -1;
  int port_ = 0;
  bool ready_ = false;
};

}  // namespace rqvel::test

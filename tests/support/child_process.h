// A program run by a test as a user would run it: its standard input written, its standard
// output read as it comes, a signal sent, its exit status collected.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

// Starts a program with posix_spawn and ties its standard input to one pipe and its output and
// error to another. Output is gathered in output_ only while waitForOutput or wait runs, both
// through readSome, so a child that fills the pipe stalls until one of them is called. status_
// stays -1 until wait collects the child, which tells the destructor whether it still has to kill
// and reap.
extern char** environ;

namespace rqvel::test {

class ChildProcess {
 public:
  // `environment` ("NAME=VALUE") is added to this process's own.
  explicit ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {}) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~ChildProcess() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stdin_ >= 0) close(stdin_);
    if (stdout_ >= 0) close(stdout_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void write(const std::string& text) { (void)!::write(stdin_, text.data(), text.size()); }
  void closeInput() {
    close(stdin_);
    stdin_ = -1;
  }

  // Reads output until it contains `text` or the time is up; true when it was seen.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The search covers all output since the start, so text that was read before this call counts
    // at once.
    while (output_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) return output_.find(text) != std::string::npos;
    }
    return true;
  }

  void signal(int number) { kill(pid_, number); }

  // The exit status (or 128 + signal), -1 when it did not end in time.
  int wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (status_ < 0 && std::chrono::steady_clock::now() < end) {
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        // A normal exit with 3 gives 3; death by SIGTERM, 15, gives 143.
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        break;
      }
      // Draining while waiting keeps a child with much output from blocking on a full pipe and
      // never ending.
      readSome(10);
    }
    while (readSome(0)) {
    }
    return status_;
  }

  const std::string& output() const { return output_; }

 private:
  bool readSome(int timeoutMs) {
    pollfd pfd{stdout_, POLLIN, 0};
    if (poll(&pfd, 1, timeoutMs) <= 0) return false;
    char chunk[4096];
    const ssize_t got = read(stdout_, chunk, sizeof chunk);
    if (got <= 0) return false;
    output_.append(chunk, static_cast<size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int status_ = -1;
  std::string output_;
};

}  // namespace rqvel::test

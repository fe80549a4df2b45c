#include "ptt_safety.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace rqvel::ptt_safety {
namespace {

constexpr std::size_t kMaxBytes = 64;

// Read by the signal handler: only lock-free atomics and a plain buffer published before the
// descriptor that makes it valid.
std::atomic<int> gFd{-1};
char gBytes[kMaxBytes];
std::atomic<std::size_t> gLength{0};
std::mutex gArmMutex;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void onFatalSignal(int number) {
  releaseNow();
  // SA_RESETHAND has restored the default action: end the way the signal meant to.
  raise(number);
}

}  // namespace

void releaseNow() {
  const int fd = gFd.load(std::memory_order_acquire);
  if (fd < 0) return;
  const std::size_t length = gLength.load(std::memory_order_acquire);
  if (length > 0) (void)!write(fd, gBytes, length);
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMBIC, &lines);
}

void install() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    // An exception nobody caught ends in std::terminate, which aborts: SIGABRT covers it.
    for (int number : kSignals) sigaction(number, &action, nullptr);
  });
}

void arm(int catFd, std::string_view pttOffBytes) {
  std::lock_guard lock(gArmMutex);
  const int old = gFd.exchange(-1, std::memory_order_acq_rel);
  if (old >= 0) close(old);
  if (catFd < 0) return;
  const std::size_t length = std::min(pttOffBytes.size(), kMaxBytes);
  std::memcpy(gBytes, pttOffBytes.data(), length);
  gLength.store(length, std::memory_order_release);
  gFd.store(fcntl(catFd, F_DUPFD_CLOEXEC, 0), std::memory_order_release);
}

void disarm() { arm(-1, {}); }

}  // namespace rqvel::ptt_safety

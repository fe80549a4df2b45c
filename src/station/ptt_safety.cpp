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
struct Slot {
  std::atomic<int> fd{-1};
  char bytes[kMaxBytes];
  std::atomic<std::size_t> length{0};
  std::atomic<bool> dropLines{false};
};

// The CAT port, and a Hamlib radio's own way down.
Slot gSlots[2];
std::mutex gArmMutex;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void onFatalSignal(int number) {
  releaseNow();
  // SA_RESETHAND has restored the default action: end the way the signal meant to.
  raise(number);
}

void release(Slot& slot) {
  const int fd = slot.fd.load(std::memory_order_acquire);
  if (fd < 0) return;
  const std::size_t length = slot.length.load(std::memory_order_acquire);
  if (length > 0) (void)!write(fd, slot.bytes, length);
  if (!slot.dropLines.load(std::memory_order_acquire)) return;
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMBIC, &lines);
}

void fill(Slot& slot, const PttRelease& what) {
  const int old = slot.fd.exchange(-1, std::memory_order_acq_rel);
  if (old >= 0) close(old);
  if (what.fd < 0) return;
  const std::size_t length = std::min(what.bytes.size(), kMaxBytes);
  std::memcpy(slot.bytes, what.bytes.data(), length);
  slot.length.store(length, std::memory_order_release);
  slot.dropLines.store(what.dropLines, std::memory_order_release);
  slot.fd.store(fcntl(what.fd, F_DUPFD_CLOEXEC, 0), std::memory_order_release);
}

}  // namespace

void releaseNow() {
  for (Slot& slot : gSlots) release(slot);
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

void arm(int catFd, std::string_view pttOffBytes, const PttRelease& hamlib) {
  std::lock_guard lock(gArmMutex);
  fill(gSlots[0], {catFd, std::string(pttOffBytes), true});
  fill(gSlots[1], hamlib);
}

void disarm() { arm(-1, {}); }

}  // namespace rqvel::ptt_safety

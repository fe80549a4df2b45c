#include "end_signals.h"

#include <pthread.h>

namespace rqvel {
namespace {

sigset_t endSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void blockEndSignals() {
  const sigset_t signals = endSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

EndSignalWatch::EndSignalWatch(std::function<void(int)> onSignal) {
  thread_ = std::thread([this, onSignal = std::move(onSignal)] {
    const sigset_t signals = endSignals();
    int number = 0;
    sigwait(&signals, &number);
    if (ending_) return;
    number_ = number;
    onSignal(number);
  });
}

EndSignalWatch::~EndSignalWatch() {
  if (number_ == 0) {
    ending_ = true;
    pthread_kill(thread_.native_handle(), SIGTERM);
  }
  thread_.join();
}

}  // namespace rqvel

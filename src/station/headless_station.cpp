#include "headless_station.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "console/headless_console.h"
#include "console/operator_console.h"
#include "service_notifier.h"

namespace rqvel {
namespace {

// The station's end, asked for by a signal, by the host or by the end of the run.
class EndRequest {
 public:
  void raise() {
    std::lock_guard lock(mutex_);
    raised_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return raised_; });
  }
  bool raised() {
    std::lock_guard lock(mutex_);
    return raised_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool raised_ = false;
};

sigset_t endSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Each line of standard input is one Enter in the command box; the end of input leaves the
// station running.
void readCommandLines(OperatorConsole& console, EndRequest& end) {
  std::string pending;
  char buffer[4096];
  while (!end.raised()) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&fd, 1, 100);
    if (ready <= 0) continue;
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      if (!pending.empty()) console.onCommandEnter(pending);
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      console.onCommandEnter(line);
    }
  }
}

// Someone typing at a terminal would otherwise learn only from "SYNTAX ERROR" that a typed
// message went to the MMI. Said on standard error so the event stream stays as it is.
void tellHowTypedLinesGo(const StationSettings& settings, const std::filesystem::path& stationDir) {
  if (!::isatty(STDIN_FILENO)) return;
  if (settings.mmiCli == 1)
    std::fprintf(stderr,
                 "rqvel: typed lines are MMI commands (MMI CLI is on); to send them as messages "
                 "instead, stop rqvel and run: rqvel config --station '%s' mmiCli=0\n",
                 stationDir.c_str());
  else
    std::fputs("rqvel: each typed line is sent as a message\n", stderr);
}

}  // namespace

int runHeadlessStation(const StationOptions& options) {
  // Every thread started from here on inherits the blocked mask; only the signal thread takes
  // the end signals, so none of them interrupts the audio or a port write.
  const sigset_t signals = endSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  EndRequest end;
  HeadlessConsole view(stdout, [&end] { end.raise(); });
  ServiceNotifier service([&view] { return stationStatusLine(view); });
  StationOptions withService = options;
  withService.onAudioBlock = [&service] { service.onAudioBlock(); };
  Station station(withService, view);

  std::atomic<int> signalNumber{0};
  station.start();
  tellHowTypedLinesGo(station.settings(), options.stationDir);
  std::thread signalThread([&] {
    int number = 0;
    sigwait(&signals, &number);
    signalNumber = number;
    // Unkey at once; the orderly shutdown that follows takes longer.
    if (!end.raised()) station.releaseRadio();
    end.raise();
  });
  std::thread input([&] { readCommandLines(station.console(), end); });
  end.wait();
  input.join();
  // Ended by the host or the end of the run: the signal thread is woken only to end it.
  const bool bySignal = signalNumber != 0;
  if (!bySignal) pthread_kill(signalThread.native_handle(), SIGTERM);
  signalThread.join();
  if (bySignal) view.appendEventLine("Signal " + std::to_string(signalNumber.load()) + ": station ending\r\n");
  service.stopping();
  station.exit();
  station.destroy();
  return 0;
}

}  // namespace rqvel

#include "headless_station.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "console/headless_console.h"
#include "console/operator_console.h"
#include "end_signals.h"
#include "service_notifier.h"
#include "station_watch.h"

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
      if (!pending.empty()) console.onTypedLine(pending);
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      console.onTypedLine(line);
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
  blockEndSignals();
  EndRequest end;
  HeadlessConsole view(stdout, [&end] { end.raise(); });
  ServiceNotifier service([&view] { return stationStatusLine(view); });
  StationOptions withService = options;
  withService.audioTap = &service;
  Station station(withService, view);

  station.start();
  tellHowTypedLinesGo(station.settings(), options.stationDir);
  int bySignal = 0;
  {
    EndSignalWatch endWatch([&](int) {
      // Unkey at once; the orderly shutdown that follows takes longer.
      if (!end.raised()) station.releaseRadio();
      end.raise();
    });
    std::thread input([&] { readCommandLines(station.console(), end); });
    // No window refreshes the display: the constellation is taken for whoever follows the events.
    StationWatch display(std::chrono::milliseconds(100), [&station] {
      if (station.events().hasListeners()) station.console().refreshDisplay();
    });
    end.wait();
    display.stop();
    input.join();
    bySignal = endWatch.signalNumber();
  }
  if (bySignal != 0) view.appendEventLine("Signal " + std::to_string(bySignal) + ": station ending\r\n");
  service.stopping();
  station.exit();
  station.destroy();
  return 0;
}

}  // namespace rqvel

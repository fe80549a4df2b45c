// rqvel-window-bench [SECONDS]: the window in front of a station on loopback audio, sending
// 2400 BPS LONG messages back to back and receiving them. Reports the window thread's time
// per 100 ms display refresh (the console's refresh, the constellation's painting, the
// waterfall's new rows and its painting, which follows from the event loop) and the process's
// resident memory after a warm-up and at the end. Runs on any Qt platform
// (QT_QPA_PLATFORM=offscreen needs no display).
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "console/operator_console.h"
#include "console/qt/console_window.h"
#include "console/qt/station_window_binding.h"
#include "console/qt/waterfall_widget.h"
#include "common/station_settings.h"
#include "station/station.h"

namespace {

constexpr int k2400Long = 9;

long residentKib() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string message() {
  std::string text;
  for (int line = 0; text.size() < 30000; ++line)
    text += "LINE " + std::to_string(line) + " THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\r\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  QApplication app(argc, argv);
  char pattern[] = "/tmp/rqvel-window-bench-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  for (const char* script : {"CONFIG.DAT", "STARTUP.DAT", "SHUTDOWN.DAT"}) std::ofstream(dir / script) << "# none\r\n";
  rqvel::StationSettings settings{};
  rqvel::applySettingsDefaults(settings);
  settings.dataRateMode = k2400Long;
  rqvel::saveSettings(dir, settings);

  rqvel::ConsoleWindow window(dir);
  rqvel::Station station({dir, "loopback"}, window);
  using Clock = std::chrono::steady_clock;
  Clock::time_point tickStart;
  std::vector<double> tickMs;
  // Slots run in connection order: these two bracket the console's refresh.
  QObject::connect(&window, &rqvel::ConsoleWindow::displayRefreshDue, [&] { tickStart = Clock::now(); });
  rqvel::StationWindowBinding binding(window, station);
  bool receiving = false;
  QObject::connect(&window, &rqvel::ConsoleWindow::displayRefreshDue, [&] {
    if (receiving) tickMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - tickStart).count());
  });
  // The waterfall paints later, from the event loop: its paints are timed one by one and
  // added to the refresh they follow.
  struct PaintTimer : QObject {
    bool inside = false;
    double lastMs = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() != QEvent::Paint || inside) return false;
      inside = true;
      const auto t0 = Clock::now();
      QCoreApplication::sendEvent(watched, event);
      lastMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      inside = false;
      return true;
    }
  } paintTimer;
  window.waterfall()->installEventFilter(&paintTimer);
  std::vector<double> paintMs;
  QObject::connect(&window, &rqvel::ConsoleWindow::displayRefreshDue, [&] {
    if (receiving && !tickMs.empty()) paintMs.push_back(paintTimer.lastMs);
    paintTimer.lastMs = 0;
  });
  window.show();
  station.start();
  window.startDisplayTimer();

  const std::string text = message();
  long warmKib = 0;
  int sent = 0;
  const auto begin = Clock::now();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    receiving = window.statusField(rqvel::StatusFieldId::State) == "DATA";
    if (window.statusField(rqvel::StatusFieldId::Status) == rqvel::kStatusIdle) {
      // The pane is emptied with each message so that what stays is what leaks.
      station.console().onButtonPressed(rqvel::ControlId::ClearReceive);
      window.setPaneText(rqvel::PaneId::Transmit, text);
      station.console().onButtonPressed(rqvel::ControlId::Send);
      ++sent;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    if (warmKib == 0 && elapsed > 30) warmKib = residentKib();
    if (elapsed > seconds) app.quit();
  });
  poll.start(200);
  app.exec();
  const long endKib = residentKib();
  binding.end(true, 0);
  station.destroy();
  window.retire();
  std::filesystem::remove_all(dir);

  if (tickMs.empty()) {
    std::puts("no refresh during a reception");
    return 1;
  }
  // Each refresh with the waterfall painting that followed it: paintMs[i + 1] was taken at the
  // refresh after tickMs[i].
  std::vector<double> totalMs;
  for (std::size_t i = 0; i + 1 < paintMs.size() && i < tickMs.size(); ++i) totalMs.push_back(tickMs[i] + paintMs[i + 1]);
  auto report = [](const char* what, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double t : ms) sum += t;
    std::printf("%s: mean %.3f ms, median %.3f ms, 99th %.3f ms, max %.3f ms\n", what, sum / ms.size(), ms[ms.size() / 2],
                ms[ms.size() * 99 / 100], ms.back());
  };
  std::printf("refreshes while receiving 2400 BPS LONG: %zu, messages sent: %d\n", tickMs.size(), sent);
  report("refresh (console, constellation, waterfall rows)", tickMs);
  report("waterfall painting after it", paintMs);
  report("window thread per refresh", totalMs);
  std::printf("resident memory: %ld KiB after 30 s, %ld KiB after %d s\n", warmKib, endKib, seconds);
  return 0;
}

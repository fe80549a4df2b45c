#include "qt_station.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include "app_icon.h"
#include "console_window.h"
#include "station/end_signals.h"
#include "station_window_binding.h"

namespace rqvel {
namespace {

// Every box waiting for the operator, closed as if dismissed, so the code that showed it moves on.
void closeModalBoxes() {
  for (int i = 0; i < 16; ++i) {
    QWidget* box = QApplication::activeModalWidget();
    if (!box) return;
    box->close();
  }
}

}  // namespace

int runQtStation(const StationOptions& options, int argc, char** argv) {
  // Before Qt starts any thread of its own: only the watch below takes the end signals.
  blockEndSignals();
  QApplication app(argc, argv);
  QApplication::setOrganizationName("rqvel");
  QApplication::setApplicationName("rqvel");
  // The desktop entry's name, so the desktop matches the window to it (and to its icon).
  QGuiApplication::setDesktopFileName("rqvel");
  QApplication::setWindowIcon(rqvelIcon());
  ConsoleWindow window(options.stationDir);
  Station station(options, window);
  StationWindowBinding binding(window, station);
  window.show();
  int status = 0;
  int endSignal = 0;
  {
    // A logout, a closed terminal or a service manager ends the window as EXIT does: the radio
    // unkeyed at once, then the orderly end (SHUTDOWN.DAT, settings saved) on the window's thread.
    // The start-up may be waiting in a box (a script not found): the end closes it, and the
    // start-up goes no further.
    EndSignalWatch endWatch([&](int) {
      station.releaseRadio();
      QMetaObject::invokeMethod(
          &binding,
          [&binding, &window] {
            window.setUnattended();
            closeModalBoxes();
            binding.end(true, 0);
          },
          Qt::QueuedConnection);
    });
    station.start();
    if (!binding.ended()) {
      window.startDisplayTimer();
      status = app.exec();
    }
    endSignal = endWatch.signalNumber();
  }
  if (!binding.ended()) binding.end(false, status);
  station.destroy(endSignal != 0);
  window.retire();
  return status;
}

}  // namespace rqvel

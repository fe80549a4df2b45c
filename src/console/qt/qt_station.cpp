/*
 * Runs the station behind its Qt window: each object is built after those it refers to, and so is
 * destroyed before them.
 */
#include "qt_station.h"

#include <QApplication>

#include "console_window.h"
#include "station_window_binding.h"

namespace rqvel {

int runQtStation(const StationOptions& options, int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName("rqvel");
  QApplication::setApplicationName("rqvel");
  ConsoleWindow window(options.stationDir);
  Station station(options, window);
  StationWindowBinding binding(window, station);
  window.show();
  station.start();
  window.startDisplayTimer();
  const int status = app.exec();
  // An event loop that quit by another route has not ended the station yet.
  if (!binding.ended()) binding.end(false, status);
  station.destroy();
  window.retire();
  return status;
}

}  // namespace rqvel

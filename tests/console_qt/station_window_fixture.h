// A window in front of a real station on the loopback audio, started as rqvel starts it.
#pragma once

#include <QApplication>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>

#include "common/station_settings.h"
#include "console/qt/console_window.h"
#include "console/qt/station_window_binding.h"
#include "console/temp_station_dir.h"
#include "station/station.h"
#include "window_fixture.h"

namespace rqvel {

class StationWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    // Present scripts keep start-up free of "FILE NOT FOUND" boxes, which would wait for a click.
    dir.writeFile("CONFIG.DAT", "# nothing\r\n");
    dir.writeFile("STARTUP.DAT", "# nothing\r\n");
    dir.writeFile("SHUTDOWN.DAT", "# nothing\r\n");
  }
  void start(const std::string& audio = "loopback") {
    window = std::make_unique<ConsoleWindow>(dir.path());
    station = std::make_unique<Station>(StationOptions{dir.path(), audio}, *window);
    binding = std::make_unique<StationWindowBinding>(*window, *station);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::setActiveWindow(window.get());
    station->start();
    window->startDisplayTimer();
  }
  void TearDown() override {
    if (!station) return;
    binding->end(true, 0);
    station->destroy();
    window->retire();
  }
  // Runs the event loop until done() holds or the limit passes.
  template <typename Done>
  bool waitFor(Done done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) QTest::qWait(20);
    return done();
  }
  QWidget* control(ControlId id) const { return window->control(int(id)); }

  test::TempStationDir dir;
  std::unique_ptr<ConsoleWindow> window;
  std::unique_ptr<Station> station;
  std::unique_ptr<StationWindowBinding> binding;
};

}  // namespace rqvel

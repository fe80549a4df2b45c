// rqvel-window-screenshots OUTDIR [SUFFIX]: pictures of the window in front of stations on the
// loopback audio, as the operator sees it: local control, remote control (a pseudo-terminal as
// the data port), the compact layout, local control with the waterfall hidden (the window as
// tall as the original dialog), and a reception in progress with the waterfall; and that
// reception again with numbered marks on the window's areas for the user's guide
// (window-tour). Each is OUTDIR/NAME[SUFFIX].png. Runs on any Qt platform: QT_QPA_PLATFORM=offscreen needs no display,
// and QT_FONT_DPI=192 shows the window as on a 200 % desktop.
#include <QApplication>
#include <QPainter>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pty.h>
#include <string>
#include <unistd.h>

#include "common/station_settings.h"
#include "console/operator_console.h"
#include "console/qt/console_window.h"
#include "console/qt/constellation_widget.h"
#include "console/qt/station_window_binding.h"
#include "station/station.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

fs::path makeStation(const fs::path& root, const std::string& name, const std::function<void(rqvel::StationSettings&)>& edit) {
  const fs::path dir = root / name;
  fs::create_directories(dir);
  for (const char* script : {"CONFIG.DAT", "STARTUP.DAT", "SHUTDOWN.DAT"}) std::ofstream(dir / script) << "# none\r\n";
  rqvel::StationSettings settings{};
  rqvel::applySettingsDefaults(settings);
  edit(settings);
  rqvel::saveSettings(dir, settings);
  return dir;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) QTest::qWait(20);
  return done();
}

// The areas the user's guide walks through, numbered in its order, each marked beside a
// control of it.
struct Mark {
  int number;
  int id;
};
constexpr Mark kTour[] = {
    {1, 1096},                 // control mode
    {2, 1001},                 // receive status fields
    {3, 1141},                 // display options
    {4, 1135},                 // constellation
    {5, 1039},                 // receive options
    {6, 1037},                 // receive pane options
    {7, 1011},                 // receive pane commands
    {8, 1000},                 // receive pane
    {9, 2151},                 // waterfall
    {10, 1073},                // Configure group
    {11, 1067},                // ports
    {12, 1002},                // transmit mode
    {13, 1013},                // transmit status
    {14, 1004},                // send buttons
    {15, 1003},                // transmit pane
    {16, 1018},                // command box
};

QImage tourOf(rqvel::ConsoleWindow& window) {
  QImage image = window.grab().toImage();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = window.font();
  font.setBold(true);
  painter.setFont(font);
  const int radius = window.baseUnitY() * 3 / 4;
  for (const Mark& mark : kTour) {
    const QWidget* w = window.control(mark.id);
    if (!w || !w->isVisible()) continue;
    // At the control's right end, where its text seldom reaches.
    const QPoint at = w->geometry().topRight() + QPoint(-radius - 2, w->height() > 3 * radius ? radius + 2 : w->height() / 2);
    const QRectF disc(QPointF(at) - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(QColor(200, 30, 30));
    painter.drawEllipse(disc);
    painter.drawText(disc, Qt::AlignCenter, QString::number(mark.number));
  }
  return image;
}

// A window and station brought up as rqvel does; `act` runs once it shows, then the picture.
bool shoot(const fs::path& dir, const fs::path& file, const std::function<bool(rqvel::ConsoleWindow&, rqvel::Station&)>& act,
           const fs::path& tour = {}) {
  rqvel::ConsoleWindow window(dir);
  rqvel::Station station({dir, "loopback"}, window);
  rqvel::StationWindowBinding binding(window, station);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return false;
  station.start();
  window.startDisplayTimer();
  QTest::qWait(600);
  const bool ok = act(window, station);
  window.grab().save(QString::fromStdString(file.string()));
  if (!tour.empty()) tourOf(window).save(QString::fromStdString(tour.string()));
  std::printf("%s %s\n", file.string().c_str(), ok ? "" : "(not as planned)");
  binding.end(true, 0);
  station.destroy();
  window.retire();
  return ok;
}

bool idle(rqvel::ConsoleWindow&, rqvel::Station&) { return true; }

// Sends two lines and waits until they are being received and the display has points.
bool receiving(rqvel::ConsoleWindow& window, rqvel::Station& station) {
  window.setPaneText(rqvel::PaneId::Transmit,
                     "CQ CQ CQ DE RQVEL THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\r\n"
                     "SECOND LINE: THE WINDOW SHOWS THE RECEPTION AS IT ARRIVES");
  station.console().onButtonPressed(rqvel::ControlId::Send);
  return waitFor([&] { return window.paneText(rqvel::PaneId::Receive).size() > 30; }, 60s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: rqvel-window-screenshots OUTDIR [SUFFIX]\n");
    return 2;
  }
  const fs::path out = argv[1];
  const std::string suffix = argc > 2 ? argv[2] : "";
  QApplication app(argc, argv);
  char pattern[] = "/tmp/rqvel-screenshots-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  fs::create_directories(out);
  auto png = [&](const char* name) { return out / (std::string(name) + suffix + ".png"); };

  bool ok = shoot(makeStation(root, "local", [](auto&) {}), png("local-control"), idle);

  int master = -1, slave = -1;
  char slaveName[128] = {};
  if (openpty(&master, &slave, slaveName, nullptr, nullptr) == 0) {
    const fs::path remote = makeStation(root, "remote", [](rqvel::StationSettings& s) {
      s.dataPort = 3;
      s.dataBaud = 19200;
    });
    std::ofstream(remote / "PORTS.DAT") << "3 " << slaveName << "\n";
    ok &= shoot(remote, png("remote-control"), idle);
    close(master);
    close(slave);
  }

  ok &= shoot(makeStation(root, "compact", [](rqvel::StationSettings& s) { s.configHidden = 1; }), png("compact-layout"), idle);
  ok &= shoot(makeStation(root, "small", [](auto&) {}), png("without-waterfall"), [](rqvel::ConsoleWindow& window, rqvel::Station&) {
    window.setWaterfallShown(false);
    return true;
  });
  ok &= shoot(makeStation(root, "receiving", [](rqvel::StationSettings& s) { s.dataRateMode = 4; }),
              png("reception-in-progress"), receiving, png("window-tour"));
  fs::remove_all(root);
  return ok ? 0 : 1;
}

// The window in front of a real station on the loopback audio: start-up in local and remote
// control, the Configure toggle through the console, Send from the pane received back in the
// receive pane, and EXIT while a reception runs.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <thread>

#include "support/remote_station_folder.h"
#include "console/operator_console.h"
#include "console/qt/command_box.h"
#include "console/qt/station_window_binding.h"
#include "console/qt/text_pane.h"
#include "console/qt/waterfall_widget.h"
#include "common/station_settings.h"
#include "console/temp_station_dir.h"
#include "hostport/pty_pair.h"
#include "station/station.h"
#include "station_window_fixture.h"

namespace rqvel {
namespace {

using namespace std::chrono_literals;

using ConsoleQtStationTest = StationWindowTest;

TEST_F(ConsoleQtStationTest, LocalControlStartsWithThePanesAndTheConfigureToggleWorks) {
  start();
  // The trailing space belongs to the text: it brings the field to 23 characters, the length of
  // "[REMOTE CONTROL ACTIVE]".
  EXPECT_EQ(window->statusField(StatusFieldId::ControlMode), "[LOCAL CONTROL ACTIVE] ");
  EXPECT_TRUE(window->pane(PaneId::Transmit)->isVisible());
  EXPECT_TRUE(window->pane(PaneId::Receive)->isVisible());
  EXPECT_FALSE(window->pane(PaneId::Event)->isVisible());
  EXPECT_TRUE(window->pane(PaneId::Transmit)->hasFocus());
  EXPECT_EQ(qobject_cast<QComboBox*>(control(ControlId::FramingSelector))->currentText(), "ASYNC_EOM");
  EXPECT_EQ(window->statusField(StatusFieldId::TxMode), "600 BPS LONG");

  auto* configure = qobject_cast<QCheckBox*>(control(ControlId::Configure));
  // The clicks below toggle, so they prove something only from a checked box. configHidden is the
  // inverse of the check: unchecked gives 1, checked again gives 0.
  ASSERT_TRUE(configure->isChecked());
  QTest::mouseClick(configure, Qt::LeftButton);
  EXPECT_TRUE(window->compactLayout());
  EXPECT_FALSE(control(ControlId::ConfigureGroup)->isVisible());
  EXPECT_TRUE(control(ControlId::DisplayScaleSelector)->isVisible());
  EXPECT_EQ(station->settings().configHidden, 1);
  QTest::mouseClick(configure, Qt::LeftButton);
  EXPECT_FALSE(window->compactLayout());
  EXPECT_TRUE(control(ControlId::ConfigureGroup)->isVisible());
  EXPECT_EQ(station->settings().configHidden, 0);
}

TEST_F(ConsoleQtStationTest, AnOpenDataPortStartsInRemoteControl) {
  test::PtyPair data;
  ASSERT_TRUE(data.ok());
  // Must come before start(), which decides between local and remote control from what it finds in
  // the folder.
  test::prepareRemoteStation(dir, data.slavePath(), 19200);
  start();
  EXPECT_EQ(window->statusField(StatusFieldId::ControlMode), "[REMOTE CONTROL ACTIVE]");
  EXPECT_FALSE(window->pane(PaneId::Receive)->isVisible());
  EXPECT_FALSE(window->pane(PaneId::Transmit)->isVisible());
  EXPECT_TRUE(window->pane(PaneId::Event)->isVisible());
  EXPECT_TRUE(window->commandBox()->hasFocus());
  EXPECT_NE(window->paneText(PaneId::Event).find("Remote Port Active: No errors on program start."), std::string::npos);
  EXPECT_FALSE(control(ControlId::Send)->isVisible());
}

TEST_F(ConsoleQtStationTest, SendFromThePaneArrivesInTheReceivePane) {
  start();
  TextPane* pane = window->pane(PaneId::Transmit);
  QTest::keyClicks(pane, "CQ CQ DE RQVEL");
  // Return is a key of its own here; the line break it makes is expected back as CR LF in the
  // received text.
  QTest::keyClick(pane, Qt::Key_Return);
  QTest::keyClicks(pane, "QT WINDOW TEST");
  QTest::mouseClick(control(ControlId::Send), Qt::LeftButton);
  // Waits for the second line only, since its arrival means the first has had its turn; the check
  // after it then covers both lines and the break between them.
  ASSERT_TRUE(waitFor([&] { return window->paneText(PaneId::Receive).find("QT WINDOW TEST") != std::string::npos; }, 60s))
      << "received: " << window->paneText(PaneId::Receive);
  EXPECT_NE(window->paneText(PaneId::Receive).find("CQ CQ DE RQVEL\r\nQT WINDOW TEST"), std::string::npos);
  EXPECT_TRUE(waitFor([&] { return window->statusField(StatusFieldId::Status) == kStatusIdle; }, 30s));
}

TEST_F(ConsoleQtStationTest, TheWaterfallShowsTheReceptionAndMarksWhereTheSignalIs) {
  start("loopback:offset=40,snr=30");  // the signal arrives 40 Hz above the carrier
  window->setPaneText(PaneId::Transmit, std::string(300, 'W'));
  QTest::mouseClick(control(ControlId::Send), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return window->statusField(StatusFieldId::State) == "DATA"; }, 30s));
  WaterfallWidget* waterfall = window->waterfall();
  QTest::qWait(300);
  QImage shot(waterfall->size(), QImage::Format_RGB32);
  waterfall->render(&shot);
  // The red mark over the spectrum strip at carrier + error, not at the carrier itself.
  auto redIn = [&](int x) {
    int n = 0;
    for (int y = 0; y < waterfall->spectrumHeight(); ++y) {
      const QColor c = shot.pixelColor(x, y);
      n += c.red() > 200 && c.green() < 80 && c.blue() < 80 ? 1 : 0;
    }
    return n;
  };
  const int signalX = waterfall->xOfHz(1840), carrierX = waterfall->xOfHz(1800);
  EXPECT_GT(std::max({redIn(signalX - 1), redIn(signalX), redIn(signalX + 1)}), waterfall->spectrumHeight() / 2);
  EXPECT_EQ(redIn(carrierX - 2), 0);
  // The newest line is bright over the signal's band and dark beyond it.
  const QImage& lines = waterfall->waterfallImage();
  auto brightness = [&](double hz) {
    const QColor c = lines.pixelColor(waterfall->xOfHz(hz), 0);
    return c.red() + c.green() + c.blue();
  };
  EXPECT_GT(brightness(1840), brightness(3990) + 150);
}

TEST_F(ConsoleQtStationTest, ExitDuringReceptionEndsWithoutADeadlock) {
  start();  // the audio thread keeps updating the window while EXIT runs
  // A long text keeps the reception going until EXIT is clicked: 400 characters of 8 bits are 3200
  // bits, more than 5 seconds at 600 BPS.
  window->setPaneText(PaneId::Transmit, std::string(400, 'X'));
  QTest::mouseClick(control(ControlId::Send), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return window->statusField(StatusFieldId::State) == "DATA"; }, 30s));
  const auto before = std::chrono::steady_clock::now();
  QTest::mouseClick(control(ControlId::Exit), Qt::LeftButton);
  EXPECT_TRUE(binding->ended());
  EXPECT_FALSE(station->audioRunning());
  // A complete deadlock would hang in the click itself; this bound catches a stop that does finish
  // but takes 10 seconds or more.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
}

}  // namespace
}  // namespace rqvel

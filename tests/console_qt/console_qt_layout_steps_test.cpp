// Layout changes through the console, step by step, as an operator clicks them: after every
// step each shown control lies inside the window and its group, and none covers another.
#include <QAbstractButton>
#include <QGroupBox>

#include "console/qt/constellation_widget.h"
#include "console/qt/text_pane.h"
#include "console/operator_console.h"
#include "hostport/pty_pair.h"
#include "station_window_fixture.h"
#include "support/remote_station_folder.h"

namespace rqvel {
namespace {

using ConsoleQtLayoutStepsTest = StationWindowTest;

QWidget* groupOf(const ConsoleWindow& window, Area area) {
  switch (area) {
    case Area::Receive:
    case Area::CompactOnly: return window.control(kLabelIds);
    case Area::Configure: return window.control(int(ControlId::ConfigureGroup));
    case Area::Transmit: return window.control(kLabelIds + 3);
    case Area::Header: break;
  }
  return nullptr;
}

void expectControlsClear(const ConsoleWindow& window, const std::string& step) {
  SCOPED_TRACE(step);
  struct Shown {
    int id;
    QRect rect;
  };
  std::vector<Shown> shown;
  for (const ControlSpec& spec : windowControls()) {
    QWidget* w = window.control(spec.id);
    if (spec.kind == WidgetKind::Group || !w->isVisible()) continue;
    const QRect r = w->geometry();
    EXPECT_TRUE(window.rect().contains(r)) << spec.id << " outside the window";
    if (QWidget* group = groupOf(window, spec.area)) {
      EXPECT_TRUE(group->isVisible()) << spec.id << " shown in a hidden group";
      EXPECT_TRUE(group->geometry().contains(r)) << spec.id << " outside its group";
    }
    for (const Shown& other : shown) EXPECT_FALSE(r.intersects(other.rect)) << spec.id << " covers " << other.id;
    shown.push_back({spec.id, r});
  }
}

void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2)); }

TEST_F(ConsoleQtLayoutStepsTest, LocalControlLayoutChangesLeaveEveryControlClear) {
  start();
  const QSize smallDisplay(120, 115), largeDisplay(202, 202);
  struct Step {
    const char* name;
    ControlId clicked;
    bool compact;
    bool receivePaneShown;
    QSize display;
  } steps[] = {
      {"compact", ControlId::Configure, true, true, smallDisplay},
      {"compact, S", ControlId::DisplaySmall, true, true, smallDisplay},
      {"compact, S twice", ControlId::DisplaySmall, true, false, largeDisplay},
      {"back to full", ControlId::Configure, false, true, smallDisplay},
      {"S refused in the full layout", ControlId::DisplaySmall, false, true, smallDisplay},
      {"compact again", ControlId::Configure, true, true, smallDisplay},
      {"full again", ControlId::Configure, false, true, smallDisplay},
      {"waterfall hidden", ControlId::WaterfallShown, false, true, smallDisplay},
      {"compact without the waterfall", ControlId::Configure, true, true, smallDisplay},
      {"waterfall shown in compact", ControlId::WaterfallShown, true, true, smallDisplay},
      {"full with the waterfall", ControlId::Configure, false, true, smallDisplay},
  };
  expectControlsClear(*window, "start");
  for (const Step& step : steps) {
    click(control(step.clicked));
    SCOPED_TRACE(step.name);
    EXPECT_EQ(window->compactLayout(), step.compact);
    EXPECT_EQ(window->pane(PaneId::Receive)->isVisible(), step.receivePaneShown);
    EXPECT_EQ(window->display()->size(), step.display);
    expectControlsClear(*window, step.name);
  }
}

TEST_F(ConsoleQtLayoutStepsTest, RemoteControlLayoutChangesLeaveEveryControlClear) {
  test::PtyPair data;
  ASSERT_TRUE(data.ok());
  test::prepareRemoteStation(dir, data.slavePath(), 19200);
  start();
  ASSERT_FALSE(window->pane(PaneId::Receive)->isVisible());
  expectControlsClear(*window, "start");
  click(control(ControlId::Configure));
  ASSERT_TRUE(window->compactLayout());
  expectControlsClear(*window, "compact");
  for (const char* step : {"S", "S twice"}) {
    click(control(ControlId::DisplaySmall));
    expectControlsClear(*window, step);
  }
  click(control(ControlId::Configure));
  EXPECT_FALSE(window->compactLayout());
  EXPECT_EQ(window->display()->size(), QSize(120, 115));
  EXPECT_FALSE(window->pane(PaneId::Receive)->isVisible());  // the host's in remote control
  expectControlsClear(*window, "full");

  // DATA PORT 0: local control again, with the receive pane back; and remote once more, which
  // goes to the compact layout.
  station->console().onEditLeft(ControlId::DataPortEdit, "0");
  EXPECT_EQ(window->statusField(StatusFieldId::ControlMode), "[LOCAL CONTROL ACTIVE] ");
  EXPECT_TRUE(window->pane(PaneId::Receive)->isVisible());
  expectControlsClear(*window, "local again");
  station->console().onEditLeft(ControlId::DataPortEdit, "3");
  EXPECT_EQ(window->statusField(StatusFieldId::ControlMode), "[REMOTE CONTROL ACTIVE]");
  EXPECT_TRUE(window->compactLayout());
  expectControlsClear(*window, "remote again");
}

}  // namespace
}  // namespace rqvel

// The window's layout: dialog units scaled by the font, the resize table, the Configure toggle's
// compact geometry, and no control too small for its text.
#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSizeGrip>

#include "console/qt/constellation_widget.h"
#include "console/qt/text_pane.h"
#include "window_fixture.h"

namespace rqvel {
namespace {

using ConsoleQtLayoutTest = WindowTest;

// The window grows by 50 across and 30 down. A half move shifts x by 25, a full move by 50, and a
// stretch adds the growth to the width or height while the corner stays.
TEST(ConsoleQtAnchorTest, EachCodeMovesOrStretchesByTheTable) {
  const Rect base{10, 20, 30, 40};
  struct Case {
    int anchor;
    Rect expected;
  } cases[] = {
      {kMoveHalfX, {10 + 25, 20, 30, 40}}, {kFixed, {10, 20, 30, 40}},         {kMoveX, {60, 20, 30, 40}},
      {kStretchX, {10, 20, 80, 40}},       {kStretchXY, {10, 20, 80, 70}},     {kStretchXMoveY, {10, 50, 80, 40}},
      {kMoveY, {10, 50, 30, 40}},          {kMoveXY, {60, 50, 30, 40}},
  };
  for (const Case& c : cases) EXPECT_EQ(anchoredRect(base, c.anchor, 50, 30), c.expected) << std::hex << c.anchor;
}

// Four horizontal units make one character width and eight vertical units one character height,
// rounded to the nearest pixel: 359 * 6 / 4 = 538.5 gives 539, and 375 * 13 / 8 = 609.4 gives 609.
TEST(ConsoleQtAnchorTest, DialogUnitsFollowTheFont) {
  // The classic 8-point dialog font: 6 by 13 pixels per character.
  EXPECT_EQ(dialogUnitsToPixels({0, 0, 359, 375}, 6, 13), (Rect{0, 0, 539, 609}));
  EXPECT_EQ(dialogUnitsToPixels({4, 8, 40, 16}, 12, 26), (Rect{12, 26, 120, 52}));
}

TEST_F(ConsoleQtLayoutTest, WindowIsTheDialogSizeInItsFontsUnits) {
  EXPECT_EQ(window().size(), window().pixelRect({0, 0, kDialogWidthDlu, kDialogHeightDlu}).size());
  // A control's place comes from its table entry through the same conversion, so the test holds
  // for whatever font the window has.
  EXPECT_EQ(widget(ControlId::Send)->geometry(), window().pixelRect(findControlSpec(int(ControlId::Send))->dialogUnits));
}

TEST_F(ConsoleQtLayoutTest, ResizeMovesAndStretchesByTheTable) {
  struct Watched {
    int id;
    int anchor;
  } watched[] = {
      {1096, kMoveHalfX}, {int(ControlId::Kill), kMoveHalfX},   {int(ControlId::AgcOff), kMoveHalfX},
      {1, kFixed},        {int(ControlId::Inc), kFixed},        {int(ControlId::CatPortEdit), kFixed},
      {int(ControlId::Send), kMoveX}, {int(ControlId::Reset), kMoveX}, {int(PaneId::Receive), kStretchX},
      {int(PaneId::Ruler), kStretchX}, {int(ControlId::ConfigureGroup), kStretchX},
      {int(PaneId::Transmit), kStretchXY}, {int(PaneId::Event), kStretchXY},
      {int(PaneId::CommandBox), kStretchXMoveY}, {int(ControlId::MmiCli), kMoveY},
      {int(ControlId::Repeat), kMoveXY}, {int(ControlId::Macro), kMoveXY},
  };
  std::map<int, QRect> before;
  for (const Watched& w : watched) before[w.id] = widget(w.id)->geometry();
  const QSize size = window().size();
  window().resize(size.width() + 120, size.height() + 90);
  QApplication::processEvents();
  for (const Watched& w : watched) {
    const QRect b = before[w.id];
    // The expected place comes from anchoredRect itself, whose arithmetic is pinned with literal
    // numbers in the anchor test above. This test checks that the window applies it to each
    // control with the right code.
    const Rect expected = anchoredRect({b.x(), b.y(), b.width(), b.height()}, w.anchor, 120, 90);
    EXPECT_EQ(widget(w.id)->geometry(), QRect(expected.x, expected.y, expected.w, expected.h)) << w.id;
  }
  // The grip sits in the corner.
  auto* grip = window().findChild<QSizeGrip*>();
  ASSERT_NE(grip, nullptr);
  // QRect's bottom right corner is the last pixel inside it, hence the minus 1.
  EXPECT_EQ(grip->geometry().bottomRight(), QPoint(window().width() - 1, window().height() - 1));

  // Back to the first size: everything where it was.
  window().resize(size);
  QApplication::processEvents();
  // An exact match: shrinking again may leave no rounding error behind, not even in the controls
  // that move by half.
  for (const Watched& w : watched) EXPECT_EQ(widget(w.id)->geometry(), before[w.id]) << w.id;
}

TEST_F(ConsoleQtLayoutTest, CompactLayoutHidesConfigureAndGivesItsRoomToTheReceiveArea) {
  // The group boxes have no ControlId and are found by counting up from kLabelIds.
  auto* receiveGroup = widget<QGroupBox>(kLabelIds);
  auto* transmitGroup = widget<QGroupBox>(kLabelIds + 3);
  const QRect group = receiveGroup->geometry();
  const QRect pane = widget(PaneId::Receive)->geometry();

  window().setCompactLayout(true);
  EXPECT_TRUE(widget(ControlId::ConfigureGroup)->isHidden());
  EXPECT_TRUE(widget(ControlId::CatPortEdit)->isHidden());
  EXPECT_TRUE(widget(ControlId::SoundSetup)->isHidden());
  for (ControlId shown : {ControlId::EightPsk, ControlId::DisplayScaleSelector, ControlId::GainSelector,
                          ControlId::DisplayLabelP, ControlId::DisplayLabelG})
    EXPECT_FALSE(widget(shown)->isHidden()) << int(shown);
  const QRect compactGroup = receiveGroup->geometry();
  EXPECT_EQ(compactGroup.topLeft(), group.topLeft());
  EXPECT_EQ(compactGroup.width(), group.width());
  // The grown group must cover the room of the hidden Configure group without reaching the
  // transmit group below it.
  EXPECT_LT(compactGroup.bottom(), transmitGroup->geometry().top());
  EXPECT_GE(compactGroup.bottom(), widget(ControlId::ConfigureGroup)->geometry().bottom());
  const int grown = compactGroup.height() - group.height();
  // The pane grows by as much as its group, so the margins between them stay the same.
  EXPECT_EQ(widget(PaneId::Receive)->geometry(), pane.adjusted(0, 0, 0, grown));

  // Resizing in the compact layout works from the compact geometry.
  window().resize(window().width() + 40, window().height() + 40);
  QApplication::processEvents();
  // Only the width gains 40. The receive pane stretches sideways alone, so the extra window height
  // goes to other controls.
  EXPECT_EQ(widget(PaneId::Receive)->geometry(), pane.adjusted(0, 0, 40, grown));

  // Leaving the compact layout takes back the added height but keeps the 40 pixels gained in
  // between, so the normal geometry must follow a resize made while it was not showing.
  window().setCompactLayout(false);
  EXPECT_FALSE(widget(ControlId::ConfigureGroup)->isHidden());
  EXPECT_FALSE(widget(ControlId::CatPortEdit)->isHidden());
  // isVisible also needs the parents to be shown, while isHidden looks only at the widget's own
  // state.
  EXPECT_TRUE(widget(ControlId::RxTx)->isVisible());
  EXPECT_TRUE(widget(ControlId::EightPsk)->isHidden());
  EXPECT_TRUE(widget(ControlId::DisplayScaleSelector)->isHidden());
  EXPECT_TRUE(widget(ControlId::CtPt)->isHidden());  // hidden in both layouts
  EXPECT_EQ(receiveGroup->geometry(), group.adjusted(0, 0, 40, 0));
  EXPECT_EQ(widget(PaneId::Receive)->geometry(), pane.adjusted(0, 0, 40, 0));
}

TEST_F(ConsoleQtLayoutTest, EveryLabelFitsItsControl) {
  for (const ControlSpec& spec : windowControls()) {
    QWidget* w = window().control(spec.id);
    if (spec.label.empty() || spec.hidden || spec.kind == WidgetKind::Group || spec.kind == WidgetKind::Field) continue;
    const QFontMetrics metrics(w->font());
    const int textWidth = metrics.horizontalAdvance(QString::fromLatin1(spec.label.data(), spec.label.size()));
    // A button's text needs a little room on each side; a box's or a label's size hint is its
    // indicator and text exactly.
    const int needed = spec.kind == WidgetKind::Button ? textWidth + 8 : w->sizeHint().width();
    EXPECT_LE(needed, w->width()) << spec.label;
    EXPECT_LE(metrics.height(), w->height()) << spec.label;
  }
  // Status fields hold their longest texts, on one line inside their frames, and give back
  // what was put in them.
  const std::pair<StatusFieldId, const char*> fields[] = {
      {StatusFieldId::ControlMode, "[REMOTE CONTROL ACTIVE]"}, {StatusFieldId::RxMode, "4800 BPS UNCODED"},
      {StatusFieldId::TxMode, "4800 BPS UNCODED"},           {StatusFieldId::Status, " BUFFERING ->->"},
      {StatusFieldId::Status, "BUFFERING > > "},            {StatusFieldId::State, "PREAM23\r\n"},
      {StatusFieldId::State, "PREAM\r\n"},                  {StatusFieldId::State, "DATA"},
      {StatusFieldId::FreqError, "-75.0 Hz"},               {StatusFieldId::Snr, "-132 db"},
      {StatusFieldId::Ber, "5000"}};
  for (const auto& [id, text] : fields) {
    auto* label = widget<QLabel>(int(id));
    window().setStatusField(id, text);
    EXPECT_FALSE(label->text().contains('\n')) << text;
    EXPECT_LE(label->sizeHint().width(), label->width() + 1) << text;
    EXPECT_LE(label->sizeHint().height(), label->height()) << text;
    EXPECT_EQ(window().statusField(id), text);
  }
  // The selectors show their widest items.
  for (ControlId id : {ControlId::FramingSelector, ControlId::PttSelector, ControlId::DataBaudSelector,
                       ControlId::CatFramingSelector, ControlId::DisplayScaleSelector, ControlId::CarrierSelector}) {
    auto* combo = widget<QComboBox>(id);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    EXPECT_LE(combo->sizeHint().width(), combo->width() + 1) << int(id);
  }
}

}  // namespace
}  // namespace rqvel

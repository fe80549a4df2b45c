// The keyboard and mouse rules of the window, and files dropped onto it.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include "console/qt/command_box.h"
#include "console/qt/text_pane.h"
#include "window_fixture.h"

namespace rqvel {
namespace {

using ConsoleQtInputTest = WindowTest;

// Enter on a control must only move the focus. Each round first asserts that the control has the
// focus, since losing it later would otherwise prove nothing.
TEST_F(ConsoleQtInputTest, EscapeNeverClosesAndEnterOnAControlMovesTheFocusInsteadOfPressing) {
  QSignalSpy pressed(&window(), &ConsoleWindow::buttonPressed);
  QSignalSpy closing(&window(), &ConsoleWindow::closeRequested);
  QTest::keyClick(&window(), Qt::Key_Escape);
  EXPECT_TRUE(window().isVisible());
  EXPECT_EQ(closing.count(), 0);

  for (int id : {int(ControlId::Exit), int(ControlId::Fifo), int(ControlId::Send)}) {
    QWidget* control = window().control(id);
    control->setFocus();
    ASSERT_TRUE(control->hasFocus()) << id;
    QTest::keyClick(control, Qt::Key_Return);
    EXPECT_FALSE(control->hasFocus()) << id;
  }
  EXPECT_EQ(pressed.count(), 0);
  // Check boxes report through a signal of their own, so the pressed count does not cover Fifo and
  // its state is checked directly.
  EXPECT_FALSE(widget<QCheckBox>(ControlId::Fifo)->isChecked());
}

TEST_F(ConsoleQtInputTest, TransmitPaneTakesEnterAsANewLineAndIgnoresCtrlAlone) {
  TextPane* pane = window().pane(PaneId::Transmit);
  pane->setFocus();
  QTest::keyClicks(pane, "AB");
  QTest::keyClick(pane, Qt::Key_Return);
  QTest::keyClick(pane, Qt::Key_Control, Qt::ControlModifier);
  QTest::keyClick(pane, Qt::Key_Tab);
  QTest::keyClicks(pane, "C");
  EXPECT_TRUE(pane->hasFocus());
  // The line end is read back as CR LF, Tab is inserted as a character instead of moving the
  // focus, and Ctrl leaves no trace.
  EXPECT_EQ(window().paneText(PaneId::Transmit), "AB\r\n\tC");
}

TEST_F(ConsoleQtInputTest, EnterInANumberEditLeavesItForTheTransmitPaneOnce) {
  QSignalSpy left(&window(), &ConsoleWindow::editLeft);
  auto* edit = widget<QLineEdit>(ControlId::CatPortEdit);
  edit->setFocus();
  QTest::keyClicks(edit, "4");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_TRUE(window().pane(PaneId::Transmit)->hasFocus());
  // Enter and the loss of focus it causes could both report the edit, so the count must be exactly
  // one. The signal carries the control's id and its final text.
  ASSERT_EQ(left.count(), 1);
  EXPECT_EQ(left[0][0].value<ControlId>(), ControlId::CatPortEdit);
  EXPECT_EQ(left[0][1].toString(), "4");
}

// Tab is held back only in certain selectors. The framing selector is the counter-example that
// shows the rule is not applied to all of them.
TEST_F(ConsoleQtInputTest, EnterInTheReceivePaneDoesNothingAndTabStaysInTheBaudSelector) {
  TextPane* receive = window().pane(PaneId::Receive);
  receive->setFocus();
  QTest::keyClick(receive, Qt::Key_Return);
  EXPECT_TRUE(receive->hasFocus());
  auto* baud = widget<QComboBox>(ControlId::DataBaudSelector);
  baud->setFocus();
  QTest::keyClick(baud, Qt::Key_Tab);
  EXPECT_TRUE(baud->hasFocus());
  auto* framing = widget<QComboBox>(ControlId::FramingSelector);  // not one that holds the focus
  framing->setFocus();
  QTest::keyClick(framing, Qt::Key_Tab);
  EXPECT_FALSE(framing->hasFocus());
}

TEST_F(ConsoleQtInputTest, CommandBoxEnterDoubleClickAndLimit) {
  QSignalSpy entered(&window(), &ConsoleWindow::commandEntered);
  QSignalSpy doubleClicked(&window(), &ConsoleWindow::commandBoxDoubleClicked);
  QSignalSpy limit(&window(), &ConsoleWindow::textLimitExceeded);
  CommandBox* box = window().commandBox();
  box->setFocus();
  QTest::keyClicks(box, "ABC");
  QTest::keyClick(box, Qt::Key_Return);
  ASSERT_EQ(entered.count(), 1);
  EXPECT_EQ(entered[0][0].toString(), "ABC");
  // Unlike the number edits, the command box keeps the focus after Enter, ready for the next
  // command.
  EXPECT_TRUE(box->hasFocus());
  QTest::mouseDClick(box, Qt::LeftButton);
  EXPECT_EQ(doubleClicked.count(), 1);

  // Fills the box exactly to its limit from the program, so the single key that follows is the
  // first character too many.
  box->setConsoleText(std::string(CommandBox::kLimit, 'x'));
  QTest::keyClicks(box, "y");
  EXPECT_EQ(box->text().size(), CommandBox::kLimit);
  // wait() returns true only if the signal arrives while it is waiting, so the report has to come
  // later through the event loop and not from within the key press.
  ASSERT_TRUE(limit.wait(1000));
  EXPECT_EQ(limit[0][0].value<PaneId>(), PaneId::CommandBox);
}

TEST_F(ConsoleQtInputTest, TransmitPaneRefusesTypingPastItsLimitAndReportsIt) {
  QSignalSpy limit(&window(), &ConsoleWindow::textLimitExceeded);
  TextPane* pane = window().pane(PaneId::Transmit);
  // One line end counts two characters, as the console sends CR LF.
  window().setPaneText(PaneId::Transmit, std::string(ConsoleWindow::kTransmitPaneLimit - 2, 'a'));
  pane->setFocus();
  pane->moveCursor(QTextCursor::End);
  QTest::keyClick(pane, Qt::Key_B);
  // The pane starts at the limit minus 2 and the B brings it to the limit minus 1. Enter would add
  // two characters and end one past the limit, so it is refused whole and the size stays at the
  // limit minus 1.
  QTest::keyClick(pane, Qt::Key_Return);
  EXPECT_EQ(window().paneText(PaneId::Transmit).size(), ConsoleWindow::kTransmitPaneLimit - 1);
  ASSERT_TRUE(limit.wait(1000));
  EXPECT_EQ(limit[0][0].value<PaneId>(), PaneId::Transmit);
}

TEST_F(ConsoleQtInputTest, UpperCaseTypingOnlyWhileAsked) {
  TextPane* pane = window().pane(PaneId::Transmit);
  pane->setFocus();
  window().setUpperCaseInput(true);
  // The conversion happens as the keys arrive: digits pass unchanged, and what was typed in
  // capitals stays so after the mode is switched off.
  QTest::keyClicks(pane, "ab1");
  window().setUpperCaseInput(false);
  QTest::keyClicks(pane, "cd");
  EXPECT_EQ(window().paneText(PaneId::Transmit), "AB1cd");
}

TEST_F(ConsoleQtInputTest, RulerAndTransmitPaneMouseRules) {
  QSignalSpy right(&window(), &ConsoleWindow::rulerRightClicked);
  QSignalSpy rulerDouble(&window(), &ConsoleWindow::rulerDoubleClicked);
  QSignalSpy paneDouble(&window(), &ConsoleWindow::transmitPaneDoubleClicked);
  // A text pane gets its mouse events through its viewport, so the clicks must be sent there and
  // not to the pane.
  QWidget* ruler = window().pane(PaneId::Ruler)->viewport();
  QTest::mouseClick(ruler, Qt::RightButton);
  // The left click must not count as a right click, which the total of one below confirms.
  QTest::mouseClick(ruler, Qt::LeftButton);
  EXPECT_FALSE(window().pane(PaneId::Ruler)->hasFocus());  // the ruler never takes the caret
  QTest::mouseDClick(ruler, Qt::LeftButton);
  window().setPaneText(PaneId::Transmit, "WORD");
  // The point lies near the start of the text, where a plain text widget would select the word
  // under the mouse.
  QTest::mouseDClick(window().pane(PaneId::Transmit)->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(right.count(), 1);
  EXPECT_EQ(rulerDouble.count(), 1);
  EXPECT_EQ(paneDouble.count(), 1);
  EXPECT_EQ(window().selectedText(PaneId::Transmit), "");  // the double-click selects nothing
}

TEST_F(ConsoleQtInputTest, ControlsReportTheirIds) {
  QSignalSpy pressed(&window(), &ConsoleWindow::buttonPressed);
  QSignalSpy clicked(&window(), &ConsoleWindow::checkBoxClicked);
  QSignalSpy chosen(&window(), &ConsoleWindow::selectorChosen);
  QTest::mouseClick(widget(ControlId::Send), Qt::LeftButton);
  QTest::mouseClick(widget(ControlId::SaveOnEom), Qt::LeftButton);
  QTest::mouseClick(widget(ControlId::DisplayE), Qt::LeftButton);
  auto* carrier = widget<QComboBox>(ControlId::CarrierSelector);
  // Emitted by hand, since Qt sends activated only for a user's choice. The index counts from 0,
  // so 2 is the third item, 1500.
  emit carrier->activated(2);
  ASSERT_EQ(pressed.count(), 1);
  EXPECT_EQ(pressed[0][0].value<ControlId>(), ControlId::Send);
  // Both clicks are in this spy in the order they were made, and neither appears among the pressed
  // buttons.
  ASSERT_EQ(clicked.count(), 2);
  EXPECT_EQ(clicked[0][0].value<ControlId>(), ControlId::SaveOnEom);
  EXPECT_EQ(clicked[1][0].value<ControlId>(), ControlId::DisplayE);
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen[0][1].toString(), "1500");
}

TEST_F(ConsoleQtInputTest, FilesDroppedAnywhereOnTheWindowAreReportedInOrder) {
  QSignalSpy dropped(&window(), &ConsoleWindow::filesDropped);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b.txt")});
  // The transmit pane is the hardest target, because a text widget normally takes drops itself and
  // would insert the paths.
  QWidget* target = window().pane(PaneId::Transmit)->viewport();
  // The drag has to enter and be accepted before the drop, as in a real one. sendEvent delivers
  // both directly, so the results can be read right after each call.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  ASSERT_EQ(dropped.count(), 1);
  // One signal carries both files, as local paths and not as URLs.
  EXPECT_EQ(dropped[0][0].toStringList(), (QStringList{"/tmp/a.txt", "/tmp/b.txt"}));
  EXPECT_EQ(window().paneText(PaneId::Transmit), "");  // not pasted as text
}

}  // namespace
}  // namespace rqvel

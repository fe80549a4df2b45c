// What the console shows through the window: pane texts kept byte for byte, status fields,
// the transmit state, and calls from other threads, including a window thread that waits for
// such a thread (EXIT during reception) without a deadlock.
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QIcon>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "console/qt/text_pane.h"
#include "window_fixture.h"

namespace rqvel {
namespace {

using ConsoleQtViewTest = WindowTest;
using namespace std::chrono_literals;

TEST(ConsoleQtTitleTest, TitleNamesTheStationFolderAndTheIconIsThePackagesDrawing) {
  const QString caption = "RQ-VEL v2.00 Build 1.0.0.0. (DFE TB#1.0.0.3.)";
  const QString home = QDir::homePath();
  struct Case {
    std::filesystem::path dir;
    QString expected;
  } cases[] = {
      {"", caption},
      {"/srv/radio/station1", caption + QString::fromUtf8(" \u2014 /srv/radio/station1")},
      {"/srv/radio/station1/", caption + QString::fromUtf8(" \u2014 /srv/radio/station1")},
      {(home + "/hf/vel").toStdString(), caption + QString::fromUtf8(" \u2014 ~/hf/vel")},
  };
  for (const Case& c : cases) {
    ConsoleWindow window(c.dir);
    EXPECT_EQ(window.windowTitle(), c.expected) << c.dir;
    window.retire();
  }
  ConsoleWindow window;
  const QIcon icon = window.windowIcon();
  ASSERT_FALSE(icon.isNull());
  // The drawing's dark screen in the middle and its green points, not a blank square.
  const QImage image = icon.pixmap(128, 128).toImage();
  const QColor centre = image.pixelColor(64, 20);
  EXPECT_LT(centre.lightness(), 80);
  int green = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.green() > 200 && c.red() < 160 && c.blue() < 160) ++green;
    }
  EXPECT_GT(green, 100);
  window.retire();
}

TEST_F(ConsoleQtViewTest, PanesGiveBackExactlyWhatWasPutIn) {
  // CR LF, a lone LF, CR CR LF and 8-bit characters survive; the widget shows line breaks.
  const std::string text = "     \r\r\n1432Z\r\r\nTEST\r\nA\nB\xE9\xFF";
  for (PaneId id : {PaneId::Receive, PaneId::Transmit, PaneId::Event, PaneId::LastMessage, PaneId::LastSent}) {
    window().setPaneText(id, text);
    EXPECT_EQ(window().paneText(id), text) << int(id);
  }
  EXPECT_EQ(window().pane(PaneId::Receive)->toPlainText(), QString::fromLatin1("     \n1432Z\nTEST\nA\nB\xE9\xFF"));

  window().setPaneText(PaneId::Receive, "AB\r\nCD");
  window().insertIntoPane(PaneId::Receive, 4, "xy");  // after the CR LF
  window().appendToPane(PaneId::Receive, "\r\nEND");
  EXPECT_EQ(window().paneText(PaneId::Receive), "AB\r\nxyCD\r\nEND");
  EXPECT_EQ(window().pane(PaneId::Receive)->toPlainText(), "AB\nxyCD\nEND");
  window().insertIntoPane(PaneId::Receive, 999, "!");
  EXPECT_EQ(window().paneText(PaneId::Receive), "AB\r\nxyCD\r\nEND!");
}

TEST_F(ConsoleQtViewTest, TypedTextComesBackWithCrLfAndAppendsGoToTheEndWhateverTheCaret) {
  TextPane* pane = window().pane(PaneId::Transmit);
  pane->setFocus();
  QTest::keyClicks(pane, "HELLO");
  QTest::keyClick(pane, Qt::Key_Return);
  QTest::keyClicks(pane, "WORLD");
  EXPECT_EQ(window().paneText(PaneId::Transmit), "HELLO\r\nWORLD");

  window().setPaneText(PaneId::Event, "one\r\n");
  QTextCursor caret = window().pane(PaneId::Event)->textCursor();
  caret.setPosition(1);
  window().pane(PaneId::Event)->setTextCursor(caret);
  window().appendEventLine("two\r\n");
  EXPECT_TRUE(window().paneText(PaneId::Event).starts_with("one\r\n"));
  EXPECT_TRUE(window().paneText(PaneId::Event).ends_with(": two\r\n"));
}

TEST_F(ConsoleQtViewTest, StatusFieldsAndTransmitState) {
  window().setStatusField(StatusFieldId::Status, kStatusIdle);
  EXPECT_EQ(window().statusField(StatusFieldId::Status), kStatusIdle);
  window().showBufferingStatus(1);
  EXPECT_EQ(window().statusField(StatusFieldId::Status), kStatusBuffering1);

  window().showTransmitState(1);
  EXPECT_EQ(window().statusField(StatusFieldId::Status), kStatusTransmit);
  for (ControlId c : {ControlId::Send, ControlId::SendHl, ControlId::SendFile, ControlId::Inc, ControlId::Reset,
                      ControlId::SoundSetup, ControlId::PttSelector, ControlId::RigSelector})
    EXPECT_FALSE(widget(c)->isEnabled()) << int(c);
  EXPECT_TRUE(widget(ControlId::Kill)->isEnabled());
  EXPECT_TRUE(widget(ControlId::Kill)->hasFocus());
  window().showBufferingStatus(2);  // a transmission is not overwritten
  EXPECT_EQ(window().statusField(StatusFieldId::Status), kStatusTransmit);

  window().showTransmitState(0);
  EXPECT_EQ(window().statusField(StatusFieldId::Status), kStatusIdle);
  EXPECT_TRUE(widget(ControlId::Send)->isEnabled());
  EXPECT_FALSE(widget(ControlId::Kill)->isEnabled());
  EXPECT_TRUE(window().pane(PaneId::Transmit)->hasFocus());
}

TEST_F(ConsoleQtViewTest, ControlsByIdAndSelectorsShowOnlyTheirItems) {
  window().setControlChecked(ControlId::Fifo, true);
  EXPECT_TRUE(widget<QAbstractButton>(ControlId::Fifo)->isChecked());
  window().setControlText(ControlId::CatFramingSelector, "7O2");
  EXPECT_EQ(widget<QComboBox>(ControlId::CatFramingSelector)->currentText(), "7O2");
  window().setControlText(ControlId::CatFramingSelector, "9X9");  // no such framing: nothing shown
  EXPECT_EQ(widget<QComboBox>(ControlId::CatFramingSelector)->currentText(), "");
  window().setControlText(ControlId::DataPortEdit, "3");
  EXPECT_EQ(widget<QLineEdit>(ControlId::DataPortEdit)->text(), "3");
  window().setControlVisible(ControlId::GrabLast, false);
  EXPECT_TRUE(widget(ControlId::GrabLast)->isHidden());
  window().setControlEnabled(ControlId::Fonts, false);
  EXPECT_FALSE(widget(ControlId::Fonts)->isEnabled());
  window().setDisplaySize(202, 202);
  EXPECT_EQ(window().control(int(ControlId::DisplayObject))->size(), QSize(202, 202));
}

TEST_F(ConsoleQtViewTest, CallsBeforeTheWindowIsShownOrAfterItRetiredDoNothing) {
  ConsoleWindow hidden;
  EXPECT_FALSE(hidden.mainWindowExists());
  hidden.setPaneText(PaneId::Receive, "lost");
  EXPECT_EQ(hidden.pane(PaneId::Receive)->toPlainText(), "");

  EXPECT_TRUE(window().mainWindowExists());
  window().retire();
  EXPECT_FALSE(window().mainWindowExists());
  window().setStatusField(StatusFieldId::State, "DATA");
  std::thread([&] { window().setStatusField(StatusFieldId::State, "DATA"); }).join();
  EXPECT_EQ(widget<QLabel>(int(StatusFieldId::State))->text(), "");
}

// Spins the window thread's event loop until done() holds or the time runs out.
template <typename Done>
bool serveUntil(Done done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST_F(ConsoleQtViewTest, AnotherThreadsUpdatesAreCompleteWhenTheCallReturnsAndKeepTheirOrder) {
  std::atomic<bool> finished{false};
  std::string seenAfterEachCall;
  std::thread writer([&] {
    for (int i = 0; i < 50; ++i) {
      window().appendToPane(PaneId::Receive, std::string(1, char('A' + i % 26)));
      // The update is visible at once from this thread.
      if (window().paneText(PaneId::Receive).size() != static_cast<size_t>(i + 1)) seenAfterEachCall += "x";
    }
    window().setStatusField(StatusFieldId::State, "DATA");
    finished = true;
  });
  ASSERT_TRUE(serveUntil([&] { return finished.load(); }));
  writer.join();
  EXPECT_EQ(seenAfterEachCall, "");
  EXPECT_EQ(window().paneText(PaneId::Receive), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWX");
  EXPECT_EQ(window().statusField(StatusFieldId::State), "DATA");
}

TEST_F(ConsoleQtViewTest, WindowThreadWaitingForAnUpdatingThreadServesItInsteadOfDeadlocking) {
  // The audio thread keeps writing the panes until told to stop; the window thread stops it
  // and waits for it to end, as EXIT does during a reception.
  std::atomic<bool> stop{false};
  std::atomic<int> updates{0};
  std::thread audio([&] {
    while (!stop) {
      window().appendToPane(PaneId::Receive, "x");
      window().setStatusField(StatusFieldId::Snr, " 12 db");
      ++updates;
    }
  });
  ASSERT_TRUE(serveUntil([&] { return updates.load() > 20; }));
  // From here on no event loop runs on the window thread: only the wait below.
  stop = true;
  auto ended = std::async(std::launch::async, [&] { audio.join(); });
  const auto limit = std::chrono::steady_clock::now() + 5s;
  while (ended.wait_for(2ms) != std::future_status::ready && std::chrono::steady_clock::now() < limit)
    window().servePendingCalls();
  ASSERT_EQ(ended.wait_for(0ms), std::future_status::ready) << "the audio thread never ended";
}

TEST_F(ConsoleQtViewTest, RetiringReleasesAThreadWaitingOnTheWindow) {
  std::atomic<bool> returned{false};
  std::thread late([&] {
    window().setPaneText(PaneId::Receive, "late");
    returned = true;
  });
  // The call is queued but never served by an event loop: retiring must still let it return.
  while (QCoreApplication::instance() && !returned) {
    std::this_thread::sleep_for(5ms);
    window().retire();
    break;
  }
  late.join();
  EXPECT_TRUE(returned);
}

}  // namespace
}  // namespace rqvel

namespace rqvel {
namespace {

// The kill's "WAIT: Transmit Buffer Emptying" comes from the polling thread, which must not
// wait for an operator: the box shows, and the caller has long gone on.
TEST_F(ConsoleQtViewTest, ANoticeFromAnotherThreadShowsWithoutHoldingItUp) {
  std::atomic<bool> returned{false};
  std::thread poller([&] {
    window().showNotice("WAIT: Transmit Buffer Emptying", "KILL Transmit", MessageBoxKind::Warning);
    returned = true;
  });
  poller.join();  // would hang if the notice waited for the box to close
  EXPECT_TRUE(returned);
  QMessageBox* box = nullptr;
  for (int i = 0; i < 50 && !box; ++i) {
    QCoreApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
    if (!box) QTest::qWait(10);
  }
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), "KILL Transmit");
  EXPECT_EQ(box->text(), "WAIT: Transmit Buffer Emptying");
  EXPECT_FALSE(box->isModal());
  box->close();
}

}  // namespace
}  // namespace rqvel

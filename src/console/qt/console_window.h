// ConsoleWindow: the operator console on screen. It implements ConsoleView (what the console's
// logic shows) and reports what the operator does as signals, one per kind of control, which
// the station wires to OperatorConsole. It decides nothing itself.
//
// Threads: every ConsoleView call may come from any thread. On the window's thread it acts at
// once; from another thread it is run on the window's thread and the caller waits for it, so an
// update is complete when the call returns and one thread's updates keep their order. A window
// thread that waits for such a thread must serve those calls meanwhile (servePendingCalls).
#pragma once

#include <QMetaObject>
#include <QThread>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "common/console_view.h"
#include "window_layout.h"

class QAbstractButton;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSizeGrip;

namespace rqvel {

class AlarmTones;
class CommandBox;
class ConstellationWidget;
class TextPane;
class WaterfallWidget;
struct SpectrumRow;

class ConsoleWindow : public QWidget, public ConsoleView {
  Q_OBJECT
 public:
  static constexpr int kRefreshMs = 100;
  static constexpr std::size_t kTransmitPaneLimit = 33792;

  // stationDir names the group of the window placement kept in the user's settings.
  explicit ConsoleWindow(std::filesystem::path stationDir = {}, QWidget* parent = nullptr);
  ~ConsoleWindow() override;

  // Ends the window's life as the console sees it: from here on every ConsoleView call does
  // nothing. Returns once no other thread is inside a call any more.
  void retire();
  // Runs the calls other threads are waiting on, and nothing else; for a window thread that
  // waits for those threads (the audio stop, a transmit thread's end).
  void servePendingCalls();

  // Starts the 100 ms display timer (displayRefreshDue).
  void startDisplayTimer();

  // --- for tests and the station wiring ---
  QWidget* control(int id) const;
  TextPane* pane(PaneId id) const;
  CommandBox* commandBox() const { return commandBox_; }
  ConstellationWidget* display() const { return display_; }
  WaterfallWidget* waterfall() const { return waterfall_; }
  bool compactLayout() const { return compact_; }
  // Pixels of one dialog unit: the font's average character width and height.
  int baseUnitX() const { return baseX_; }
  int baseUnitY() const { return baseY_; }
  QRect pixelRect(const Rect& dialogUnits) const;
  void showAboutBox();

  // The spectrum rows made since the last refresh and the marks (carrier, measured error).
  void showSpectrum(const std::vector<SpectrumRow>& rows, int carrierHz, std::optional<double> frequencyErrorHz);
  // The waterfall shown or hidden (the window grows or shrinks by its band); the choice is kept
  // with the window's placement.
  void setWaterfallShown(bool shown);
  bool waterfallShown() const;

  // From now on nobody is there to answer (the window is ending on a signal: a logout, a
  // service manager): boxes go to standard error and questions are answered Cancel, so nothing
  // holds up the end.
  void setUnattended() { unattended_ = true; }

  // --- StationConsole ---
  void messageBox(std::string_view text, std::string_view caption, MessageBoxKind kind) override;
  void showNotice(std::string_view text, std::string_view caption, MessageBoxKind kind) override;
  bool mainWindowExists() const override;
  void appendToPane(PaneId pane, std::string_view text) override;
  std::string paneText(PaneId pane) const override;
  void setPaneText(PaneId pane, std::string_view text) override;
  void insertIntoPane(PaneId pane, std::size_t position, std::string_view text) override;
  void setPaneVisible(PaneId pane, bool visible) override;
  void setStatusField(StatusFieldId field, std::string_view text) override;
  std::string statusField(StatusFieldId field) const override;
  void showTransmitState(int on) override;
  bool openInTextViewer(const std::filesystem::path& file) override;

  // --- ConsoleView ---
  std::string selectedText(PaneId pane) const override;
  void setFocus(PaneId pane) override;
  void setPaneFont(const PaneFont& font) override;
  void setUpperCaseInput(bool on) override;
  void setControlEnabled(ControlId control, bool enabled) override;
  void setControlVisible(ControlId control, bool visible) override;
  void setControlChecked(ControlId control, bool checked) override;
  void setControlText(ControlId control, std::string_view text) override;
  void setCompactLayout(bool compact) override;
  void setDisplaySize(int width, int height) override;
  void showConstellation(const ConstellationPicture& picture) override;
  void repaint() override;
  MessageBoxAnswer askYesNoCancel(std::string_view text, std::string_view caption) override;
  std::optional<std::filesystem::path> chooseFileToOpen(const OpenFileRequest& request) override;
  std::optional<StoredLogFont> chooseFont(const StoredLogFont& initial) override;
  void setClipboardText(std::string_view text) override;
  void launchOnScreenKeyboard() override;
  void soundEomAlarm(bool soundCardFree) override;
  bool runSoundDeviceSetup(SoundDeviceSetup& setup) override;
  void requestClose() override;
  void restoreWindowPlacement() override;
  void saveWindowPlacement() override;

 signals:
  void buttonPressed(rqvel::ControlId button);
  void checkBoxClicked(rqvel::ControlId box);
  void selectorChosen(rqvel::ControlId selector, const QString& text);
  void editLeft(rqvel::ControlId edit, const QString& text);
  void commandEntered(const QString& text);
  void filesDropped(const QStringList& paths);
  void textLimitExceeded(rqvel::PaneId pane);
  void rulerRightClicked();
  void rulerDoubleClicked();
  void transmitPaneDoubleClicked();
  void commandBoxDoubleClicked();
  void displayRefreshDue();
  // The title bar's close, or requestClose: the station decides how to end.
  void closeRequested();
  // The program must end with this status (a fatal error in a dialog).
  void fatalExitRequested(int status);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct LayoutEntry {
    QWidget* widget;
    int anchor;
    QRect base;
  };

  void buildControls();
  QWidget* makeControl(const ControlSpec& spec);
  void fillSelectors();
  void wireControl(const ControlSpec& spec, QWidget* widget);
  void recordLayout();
  void applyLayout();
  void placeSizeGrip();
  void showConfigureArea(bool shown);
  void loadWaterfallChoice();
  void saveWaterfallChoice() const;
  QWidget* paneWidget(PaneId pane) const;
  int idOf(const QObject* widget) const;
  QLabel* field(StatusFieldId id) const;
  void putFieldText(QLabel* field, std::string_view text);
  std::string* hiddenStore(PaneId pane) const;
  bool handleKey(QObject* watched, QKeyEvent* key);
  bool handleMouse(QObject* watched, QEvent* event);
  bool handleDrop(QEvent* event);

  // Runs f on the window's thread (directly when already there) unless the window is retired.
  template <typename F>
  void onWindowThread(F&& f) const;

  std::filesystem::path stationDir_;
  std::map<int, QWidget*> controls_;
  std::vector<LayoutEntry> layout_;
  QSize recordedSize_;
  QSizeGrip* sizeGrip_ = nullptr;
  TextPane* receivePane_ = nullptr;
  TextPane* transmitPane_ = nullptr;
  TextPane* eventPane_ = nullptr;
  TextPane* ruler_ = nullptr;
  CommandBox* commandBox_ = nullptr;
  ConstellationWidget* display_ = nullptr;
  WaterfallWidget* waterfall_ = nullptr;
  QGroupBox* receiveGroup_ = nullptr;
  QGroupBox* configureGroup_ = nullptr;
  QGroupBox* transmitGroup_ = nullptr;
  mutable std::string lastMessage_, lastSent_, sendHlWork_;
  QTimer refreshTimer_;
  std::unique_ptr<AlarmTones> alarm_;
  int baseX_ = 6;
  int baseY_ = 13;
  bool compact_ = false;
  int compactGrowth_ = 0;
  std::atomic<bool> exists_{false};
  std::atomic<bool> unattended_{false};
  mutable std::atomic<int> callsInFlight_{0};
};

template <typename F>
void ConsoleWindow::onWindowThread(F&& f) const {
  if (QThread::currentThread() == thread()) {
    if (exists_) f();
    return;
  }
  // Counted before the check, so retire() cannot miss a call that saw the window alive.
  ++callsInFlight_;
  if (exists_) {
    QMetaObject::invokeMethod(
        const_cast<ConsoleWindow*>(this),
        [this, &f] {
          if (exists_) f();
        },
        Qt::BlockingQueuedConnection);
  }
  --callsInFlight_;
}

}  // namespace rqvel

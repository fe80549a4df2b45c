// RecordingConsole: a ConsoleView that keeps everything it is asked to show, for tests of
// station and console code, and the in-memory state the headless console builds on.
// Thread-safe; with the main window marked absent it ignores pane and status calls as the
// real console does (message boxes are still recorded: they need no window). Questions, file
// and font dialogs answer what a test scripted, or Cancel.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/console_view.h"

namespace rqvel {

struct RecordedBox {
  std::string text;
  std::string caption;
  MessageBoxKind kind;
};

struct RecordedQuestion {
  std::string text;
  std::string caption;
};

class RecordingConsole : public ConsoleView {
 public:
  // --- StationConsole ---
  void messageBox(std::string_view text, std::string_view caption, MessageBoxKind kind) override;
  // Recorded with the boxes.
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
  MessageBoxAnswer askYesNoCancel(std::string_view text, std::string_view caption) override;
  std::optional<std::filesystem::path> chooseFileToOpen(const OpenFileRequest& request) override;
  std::optional<StoredLogFont> chooseFont(const StoredLogFont& initial) override;
  void setClipboardText(std::string_view text) override;
  void launchOnScreenKeyboard() override;
  void soundEomAlarm(bool soundCardFree) override;
  bool runSoundDeviceSetup(SoundDeviceSetup& setup) override;
  void requestClose() override;

  // --- what a test scripts ---
  void setMainWindowExists(bool exists);
  void setViewerStarts(bool starts);
  void setSelection(PaneId pane, std::string_view text);
  void queueAnswer(MessageBoxAnswer answer);
  void queueFileChoice(std::optional<std::filesystem::path> file);
  void queueFontChoice(std::optional<StoredLogFont> font);
  void setSoundSetupAccepted(bool accepted);
  // While held, a message box waits as a window's does for an operator who is not there.
  void holdBoxes(bool hold);

  // --- what a test reads back ---
  std::vector<RecordedBox> boxes() const;
  // Event lines without their time stamp prefix.
  std::vector<std::string> eventMessages() const;
  // -1 when never set, else 0 or 1.
  int paneVisible(PaneId pane) const;
  std::vector<std::filesystem::path> viewedFiles() const;
  std::vector<RecordedQuestion> questions() const;
  std::vector<OpenFileRequest> fileRequests() const;
  // -1 when never set, else 0 or 1.
  int controlEnabled(ControlId control) const;
  int controlVisible(ControlId control) const;
  int controlChecked(ControlId control) const;
  std::string controlText(ControlId control) const;
  std::optional<PaneId> focus() const;
  std::optional<PaneFont> paneFont() const;
  bool upperCaseInput() const;
  std::optional<bool> compactLayout() const;
  std::pair<int, int> displaySize() const;
  ConstellationPicture lastPicture() const;
  int pictureCount() const;
  std::string clipboardText() const;
  int keyboardLaunches() const;
  int alarms() const;
  int soundSetupRuns() const;
  int closeRequests() const;
  void clear();

 protected:
  // Drops the front of a pane's text once it is longer than `limit`, keeping the last `keep`
  // characters in place, so the pane's memory stays where it is.
  void keepPaneTail(PaneId pane, std::size_t limit, std::size_t keep);

  mutable std::mutex mutex_;

 private:
  bool windowExists_ = true;
  bool viewerStarts_ = true;
  std::vector<RecordedBox> boxes_;
  std::map<PaneId, std::string> panes_;
  std::map<PaneId, std::string> selections_;
  std::map<PaneId, bool> visible_;
  std::map<StatusFieldId, std::string> fields_;
  std::vector<std::filesystem::path> viewed_;
  std::map<ControlId, bool> enabled_;
  std::map<ControlId, bool> controlVisible_;
  std::map<ControlId, bool> checked_;
  std::map<ControlId, std::string> texts_;
  std::deque<MessageBoxAnswer> answers_;
  std::deque<std::optional<std::filesystem::path>> fileChoices_;
  std::deque<std::optional<StoredLogFont>> fontChoices_;
  std::vector<RecordedQuestion> questions_;
  std::vector<OpenFileRequest> fileRequests_;
  std::optional<PaneId> focus_;
  std::optional<PaneFont> font_;
  bool upperCase_ = false;
  std::optional<bool> compact_;
  std::pair<int, int> displaySize_{0, 0};
  ConstellationPicture picture_;
  int pictures_ = 0;
  std::string clipboard_;
  int keyboardLaunches_ = 0;
  int alarms_ = 0;
  bool soundSetupAccepted_ = false;
  int soundSetupRuns_ = 0;
  int closeRequests_ = 0;
  bool holdBoxes_ = false;
  std::condition_variable boxReleased_;
};

}  // namespace rqvel

// ConsoleFanOut: the view the station's parts speak to. Every call goes on to the station's one
// ConsoleView (the window, the headless console or a test's recording console), which alone
// answers questions (pane texts, dialogs, the selection); what is shown is also published on the
// station's event stream for every other listener.
#pragma once

#include "console_view.h"
#include "station_events.h"

namespace rqvel {

class ConsoleFanOut : public ConsoleView {
 public:
  ConsoleFanOut(ConsoleView& view, StationEvents& events) : view_(view), events_(events) {}

  ConsoleView& view() { return view_; }

  // --- StationConsole ---
  void messageBox(std::string_view text, std::string_view caption, MessageBoxKind kind) override;
  void showNotice(std::string_view text, std::string_view caption, MessageBoxKind kind) override;
  bool mainWindowExists() const override { return view_.mainWindowExists(); }
  void appendToPane(PaneId pane, std::string_view text) override;
  std::string paneText(PaneId pane) const override { return view_.paneText(pane); }
  void setPaneText(PaneId pane, std::string_view text) override;
  void insertIntoPane(PaneId pane, std::size_t position, std::string_view text) override;
  void setPaneVisible(PaneId pane, bool visible) override { view_.setPaneVisible(pane, visible); }
  void setStatusField(StatusFieldId field, std::string_view text) override;
  std::string statusField(StatusFieldId field) const override { return view_.statusField(field); }
  void showTransmitState(int on) override;
  bool openInTextViewer(const std::filesystem::path& file) override { return view_.openInTextViewer(file); }

  // --- ConsoleView ---
  std::string selectedText(PaneId pane) const override { return view_.selectedText(pane); }
  void setFocus(PaneId pane) override { view_.setFocus(pane); }
  void setPaneFont(const PaneFont& font) override { view_.setPaneFont(font); }
  void setUpperCaseInput(bool on) override { view_.setUpperCaseInput(on); }
  void setControlEnabled(ControlId control, bool enabled) override { view_.setControlEnabled(control, enabled); }
  void setControlVisible(ControlId control, bool visible) override { view_.setControlVisible(control, visible); }
  void setControlChecked(ControlId control, bool checked) override { view_.setControlChecked(control, checked); }
  void setControlText(ControlId control, std::string_view text) override { view_.setControlText(control, text); }
  void setCompactLayout(bool compact) override { view_.setCompactLayout(compact); }
  void setDisplaySize(int width, int height) override { view_.setDisplaySize(width, height); }
  void showConstellation(const ConstellationPicture& picture) override { view_.showConstellation(picture); }
  void repaint() override { view_.repaint(); }
  MessageBoxAnswer askYesNoCancel(std::string_view text, std::string_view caption) override {
    return view_.askYesNoCancel(text, caption);
  }
  std::optional<std::filesystem::path> chooseFileToOpen(const OpenFileRequest& request) override {
    return view_.chooseFileToOpen(request);
  }
  std::optional<StoredLogFont> chooseFont(const StoredLogFont& initial) override { return view_.chooseFont(initial); }
  void setClipboardText(std::string_view text) override { view_.setClipboardText(text); }
  void launchOnScreenKeyboard() override { view_.launchOnScreenKeyboard(); }
  void soundEomAlarm(bool soundCardFree) override { view_.soundEomAlarm(soundCardFree); }
  bool runSoundDeviceSetup(SoundDeviceSetup& setup) override { return view_.runSoundDeviceSetup(setup); }
  void requestClose() override { view_.requestClose(); }
  void restoreWindowPlacement() override { view_.restoreWindowPlacement(); }
  void saveWindowPlacement() override { view_.saveWindowPlacement(); }

 private:
  void publishPane(PaneId pane, PaneChanged::How how, std::size_t position, std::string_view text);

  ConsoleView& view_;
  StationEvents& events_;
};

}  // namespace rqvel

// HeadlessConsole: the console of a station without a window (a small computer beside the
// radio, a server driven by a host program). Event-pane lines and received text go to an
// output stream as they arrive; a message box becomes an event line "CAPTION: text" and
// never waits; questions are answered Cancel. The panes are kept in memory, bounded, so the
// console logic reads them back as it would a window's.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>

#include "recording_console.h"
#include "visible_text.h"

namespace rqvel {

class HeadlessConsole : public RecordingConsole {
 public:
  // Writes to `out` (standard output for the station); `onClose` runs when the station asks
  // to end itself (the host's EXIT MDM). On a terminal, received control bytes are shown as
  // `cat -v` shows them; a pipe or a file gets them as they came.
  explicit HeadlessConsole(std::FILE* out, std::function<void()> onClose = {});

  void messageBox(std::string_view text, std::string_view caption, MessageBoxKind kind) override;
  void showNotice(std::string_view text, std::string_view caption, MessageBoxKind kind) override {
    messageBox(text, caption, kind);
  }
  void appendToPane(PaneId pane, std::string_view text) override;
  void setPaneText(PaneId pane, std::string_view text) override;
  void insertIntoPane(PaneId pane, std::size_t position, std::string_view text) override;
  MessageBoxAnswer askYesNoCancel(std::string_view text, std::string_view caption) override;
  bool openInTextViewer(const std::filesystem::path& file) override;
  void showConstellation(const ConstellationPicture&) override {}
  void soundEomAlarm(bool soundCardFree) override;
  void requestClose() override;

  // The most text kept of the receive and event panes.
  static constexpr std::size_t kPaneKeep = 256 * 1024;

 private:
  void printEventText(std::string_view text);
  void printReceived(std::string_view text);
  void trim(PaneId pane);

  std::FILE* out_;
  std::function<void()> onClose_;
  std::mutex printMutex_;
  bool atLineStart_ = true;
  // Set when `out` is a terminal.
  std::optional<VisibleTextStream> visible_;
};

}  // namespace rqvel

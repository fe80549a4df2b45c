// RecordingConsole: a StationConsole that keeps everything it is asked to show, for tests
// of station code. Thread-safe; with the main window marked absent it ignores pane and
// status calls as the real console does (message boxes are still recorded: they need no
// window).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "station_console.h"

namespace rqvel {

struct RecordedBox {
  std::string text;
  std::string caption;
  MessageBoxKind kind;
};

class RecordingConsole : public StationConsole {
 public:
  void messageBox(std::string_view text, std::string_view caption, MessageBoxKind kind) override;
  bool mainWindowExists() const override;
  void appendToPane(PaneId pane, std::string_view text) override;
  void setPaneVisible(PaneId pane, bool visible) override;
  void setStatusField(StatusFieldId field, std::string_view text) override;
  std::string statusField(StatusFieldId field) const override;
  void showTransmitState(int on) override;
  bool openInTextViewer(const std::filesystem::path& file) override;

  void setMainWindowExists(bool exists);
  void setViewerStarts(bool starts);

  std::vector<RecordedBox> boxes() const;
  std::string paneText(PaneId pane) const;
  // Event lines without their time stamp prefix.
  std::vector<std::string> eventMessages() const;
  // -1 when never set, else 0 or 1.
  int paneVisible(PaneId pane) const;
  std::vector<std::filesystem::path> viewedFiles() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  bool windowExists_ = true;
  bool viewerStarts_ = true;
  std::vector<RecordedBox> boxes_;
  std::map<PaneId, std::string> panes_;
  std::map<PaneId, bool> visible_;
  std::map<StatusFieldId, std::string> fields_;
  std::vector<std::filesystem::path> viewed_;
};

}  // namespace rqvel

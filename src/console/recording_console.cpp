#include "recording_console.h"

namespace rqvel {

void RecordingConsole::messageBox(std::string_view text, std::string_view caption, MessageBoxKind kind) {
  std::lock_guard lock(mutex_);
  boxes_.push_back({std::string(text), std::string(caption), kind});
}

bool RecordingConsole::mainWindowExists() const {
  std::lock_guard lock(mutex_);
  return windowExists_;
}

void RecordingConsole::appendToPane(PaneId pane, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (windowExists_) panes_[pane] += text;
}

void RecordingConsole::setPaneVisible(PaneId pane, bool visible) {
  std::lock_guard lock(mutex_);
  if (windowExists_) visible_[pane] = visible;
}

void RecordingConsole::setStatusField(StatusFieldId field, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (windowExists_) fields_[field] = std::string(text);
}

std::string RecordingConsole::statusField(StatusFieldId field) const {
  std::lock_guard lock(mutex_);
  auto it = fields_.find(field);
  return it == fields_.end() ? std::string() : it->second;
}

void RecordingConsole::showTransmitState(int on) {
  setStatusField(StatusFieldId::Status, on == 1 ? kStatusTransmit : kStatusIdle);
}

bool RecordingConsole::openInTextViewer(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  viewed_.push_back(file);
  return viewerStarts_;
}

void RecordingConsole::setMainWindowExists(bool exists) {
  std::lock_guard lock(mutex_);
  windowExists_ = exists;
}

void RecordingConsole::setViewerStarts(bool starts) {
  std::lock_guard lock(mutex_);
  viewerStarts_ = starts;
}

std::vector<RecordedBox> RecordingConsole::boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

std::string RecordingConsole::paneText(PaneId pane) const {
  std::lock_guard lock(mutex_);
  auto it = panes_.find(pane);
  return it == panes_.end() ? std::string() : it->second;
}

std::vector<std::string> RecordingConsole::eventMessages() const {
  const std::string pane = paneText(PaneId::Event);
  // Each line is "Mmm-dd-yyyy hh:mm:ss: text\r\n"; the stamp is 20 characters plus ": ".
  std::vector<std::string> messages;
  std::size_t pos = 0;
  while (pos < pane.size()) {
    std::size_t end = pane.find("\r\n", pos);
    end = (end == std::string::npos) ? pane.size() : end + 2;
    std::string line = pane.substr(pos, end - pos);
    messages.push_back(line.size() >= 22 ? line.substr(22) : line);
    pos = end;
  }
  return messages;
}

int RecordingConsole::paneVisible(PaneId pane) const {
  std::lock_guard lock(mutex_);
  auto it = visible_.find(pane);
  return it == visible_.end() ? -1 : (it->second ? 1 : 0);
}

std::vector<std::filesystem::path> RecordingConsole::viewedFiles() const {
  std::lock_guard lock(mutex_);
  return viewed_;
}

void RecordingConsole::clear() {
  std::lock_guard lock(mutex_);
  boxes_.clear();
  panes_.clear();
  visible_.clear();
  fields_.clear();
  viewed_.clear();
}

}  // namespace rqvel

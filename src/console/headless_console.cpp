#include "headless_console.h"

#include <unistd.h>

namespace rqvel {
namespace {

bool isIndicator(std::string_view text) { return text == "DECODING-> -> " || text == "DECODING -> ->"; }

}  // namespace

HeadlessConsole::HeadlessConsole(std::FILE* out, std::function<void()> onClose)
    : out_(out), onClose_(std::move(onClose)) {
  if (isatty(fileno(out))) visible_.emplace(environmentIsUtf8());
}

// Event text carries CR LF line ends; a terminal wants LF.
void HeadlessConsole::printEventText(std::string_view text) {
  std::lock_guard lock(printMutex_);
  if (!atLineStart_) std::fputc('\n', out_);
  std::string line;
  line.reserve(text.size());
  for (char c : text)
    if (c != '\r') line += c;
  std::fwrite(line.data(), 1, line.size(), out_);
  atLineStart_ = line.empty() || line.back() == '\n';
  std::fflush(out_);
}

void HeadlessConsole::printReceived(std::string_view text) {
  std::lock_guard lock(printMutex_);
  // Received CR LF line ends arrive a byte at a time; the terminal needs only the LF.
  std::string shown;
  shown.reserve(text.size());
  for (char c : text)
    if (c != '\r') shown += c;
  // What came over the air must not drive the terminal.
  if (visible_) shown = visible_->feed(shown);
  std::fwrite(shown.data(), 1, shown.size(), out_);
  if (!shown.empty()) atLineStart_ = shown.back() == '\n';
  std::fflush(out_);
}

void HeadlessConsole::trim(PaneId pane) { keepPaneTail(pane, kPaneKeep, kPaneKeep / 2); }

// Nothing is recorded: a station left running for weeks would keep every box it ever showed.
void HeadlessConsole::messageBox(std::string_view text, std::string_view caption, MessageBoxKind) {
  std::string line = caption.empty() ? std::string(text) : std::string(caption) + ": " + std::string(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  appendEventLine(line + "\r\n");
}

void HeadlessConsole::appendToPane(PaneId pane, std::string_view text) {
  RecordingConsole::appendToPane(pane, text);
  if (pane == PaneId::Event) {
    printEventText(text);
    trim(pane);
  } else if (pane == PaneId::Receive) {
    printReceived(text);
    trim(pane);
  }
}

void HeadlessConsole::setPaneText(PaneId pane, std::string_view text) {
  RecordingConsole::setPaneText(pane, text);
  // "Display on EOM" shows a message whole at its end; the activity indicator is not news.
  if (pane == PaneId::Receive && !text.empty() && !isIndicator(text)) {
    printReceived(text);
    printReceived("\n");
  }
}

void HeadlessConsole::insertIntoPane(PaneId pane, std::size_t position, std::string_view text) {
  RecordingConsole::insertIntoPane(pane, position, text);
  if (pane != PaneId::Receive) return;
  printReceived(text);
  trim(pane);
}

MessageBoxAnswer HeadlessConsole::askYesNoCancel(std::string_view text, std::string_view caption) {
  appendEventLine(std::string(caption) + ": " + std::string(text) + " (answered Cancel: no operator)\r\n");
  return MessageBoxAnswer::Cancel;
}

bool HeadlessConsole::openInTextViewer(const std::filesystem::path&) { return false; }

void HeadlessConsole::soundEomAlarm(bool soundCardFree) {
  RecordingConsole::soundEomAlarm(soundCardFree);
  if (isatty(STDERR_FILENO)) (void)!write(STDERR_FILENO, "\a", 1);
}

void HeadlessConsole::requestClose() {
  RecordingConsole::requestClose();
  if (onClose_) onClose_();
}

}  // namespace rqvel

// The transmit group: Send, Send HL, Send File, dropped files, the command box, Repeat,
// ReSend, Clear and the buffer warnings.
#include <cstdio>
#include <ctime>

#include "common/file_to_send.h"
#include "hostport/received_data_delivery.h"
#include "common/log_entries.h"
#include "modem/modem_core.h"
#include "operator_console.h"
#include "radio/mmi_interpreter.h"

namespace rqvel {
namespace {

constexpr std::size_t kPaneLimit = 33792;
constexpr std::size_t kCommandLimit = 1024;

bool isEmptyOrBlank(const std::string& text) { return text.empty() || text == " "; }

// gmtime_r fills a local tm, so threads formatting times at once share no buffer. The result, with
// its NUL, must fit 32 bytes, or strftime leaves the buffer unspecified.
std::string utcFormat(std::time_t when, const char* format) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, format, &tm);
  return buffer;
}

// The file's text is its bytes up to the first NUL.
std::string textOf(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

}  // namespace

std::time_t OperatorConsole::now() const { return parts_.clock ? parts_.clock() : std::time(nullptr); }

// At 14:05 UTC this gives five spaces, CR CR LF, "1405Z" and CR CR LF.
std::string OperatorConsole::insertHeader() const {
  return "     \r\r\n" + utcFormat(now(), "%H%M") + "Z" + "\r\r\n";
}

// The seconds are a fixed "00": 14:05:37 UTC gives "SENT AT: 14:05:00z".
std::string OperatorConsole::addTrailer() const {
  return "\r\n\r\nSENT AT: " + utcFormat(now(), "%H:%M") + ":00z" + "\r\n\r\n";
}

void OperatorConsole::logSent(SentKind kind, const std::string& text, const std::string& filePath) {
  if (settings_.saveOnSend != 1) return;
  TrafficLog log(TrafficLogKind::Outgoing, parts_.stationDir, settings_, view_, parts_.clock);
  logSentMessage(log, settings_.framingMode, txModeName(), kind, text, filePath);
}

TransmitQueue::Outcome OperatorConsole::startTransmit(const std::string& bytes, std::string_view giver) {
  if (bytes.empty()) return TransmitQueue::Outcome::Refused;
  TransmitQueue::Message message;
  message.framing = parts_.delivery.framingMode();
  message.bytes.assign(bytes.begin(), bytes.end());
  return parts_.transmitQueue.submit(std::move(message), giver);
}

void OperatorConsole::send() {
  std::string message = view_.paneText(PaneId::Transmit);
  if (isEmptyOrBlank(message)) {
    view_.messageBox("ERROR: No message to Send ", "Send", MessageBoxKind::Warning);
    return;
  }
  if (settings_.addTodz == 1) message += addTrailer();
  if (settings_.insertTodz == 1) message = insertHeader() + message;
  logSent(SentKind::Message, message);
  startTransmit(message, "Message");
  if (settings_.clearOnSend == 1) view_.setPaneText(PaneId::Transmit, "");
}

void OperatorConsole::sendHighlighted() {
  std::string buffer = view_.selectedText(PaneId::Transmit) + " ";
  if (buffer.size() > kPaneLimit) {
    view_.messageBox("Message exceeds 32k buffer limit! ", "SEND HL BUFFER WARNING", MessageBoxKind::Warning);
    buffer.resize(kPaneLimit);
  }
  if (buffer == " ") {
    view_.messageBox("ERROR: No Highlighted message to Send ", "Send HL", MessageBoxKind::Warning);
    return;
  }
  const std::string message = (settings_.insertTodz == 1 ? insertHeader() : std::string("\r\n\r\n")) + buffer +
                              (settings_.addTodz == 1 ? addTrailer() : std::string("\r\n\r\n"));
  logSent(SentKind::Highlighted, message);
  startTransmit(message, "Highlighted message");
  view_.setPaneText(PaneId::SendHlWork, "");
}

void OperatorConsole::sendFile() {
  const auto chosen = view_.chooseFileToOpen(
      {"*.TXT", "txt", "ASCII files only! (*.TXT) ||", parts_.stationDir / "FILES"});
  if (!chosen) return;
  const std::string path = chosen->string();
  std::string bytes;
  switch (readFileToSend(*chosen, bytes)) {
    case FileReadResult::NotFound:
      view_.messageBox(path, "ERROR: FILE NOT FOUND", MessageBoxKind::Error);
      return;
    case FileReadResult::TooLarge:
      view_.messageBox(path, "ERROR: FILE TOO LARGE", MessageBoxKind::Warning);
      return;
    case FileReadResult::Read: break;
  }
  if (settings_.viewFile == 1) {
    fillTransmitPane(textOf(bytes));
    return;
  }
  sendFileBytes(*chosen, bytes);
}

void OperatorConsole::sendFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  logSent(SentKind::File, textOf(bytes), path.string());
  startTransmit(bytes, "File " + path.string());
  view_.setPaneText(PaneId::LastSent, textOf(bytes));
}

void OperatorConsole::onFilesDropped(const std::vector<std::filesystem::path>& files) {
  const std::size_t taken = settings_.dropSingleFile == 1 ? std::min<std::size_t>(files.size(), 1) : files.size();
  bool confirmed = false;
  for (std::size_t i = 0; i < taken; ++i) {
    const std::string path = files[i].string();
    if (taken > 1 && settings_.viewFile == 0) {
      const std::string question = "Send file " + std::to_string(i + 1) + " of " + std::to_string(taken) + " : " + path;
      const MessageBoxAnswer answer = view_.askYesNoCancel(question, "Drag & Drop File Send");
      if (answer == MessageBoxAnswer::Cancel) break;
      confirmed = answer == MessageBoxAnswer::Yes;
    }
    std::string bytes;
    const FileReadResult read = readFileToSend(files[i], bytes);
    if (read == FileReadResult::NotFound) continue;
    if (read == FileReadResult::TooLarge) {
      if (taken > 1 && settings_.viewFile == 1)
        view_.messageBox(path, "ERROR: TRANSMIT BUFFER FULL", MessageBoxKind::Warning);
      else if (confirmed)
        view_.messageBox(path, "ERROR: FILE TOO LARGE", MessageBoxKind::Warning);
      continue;
    }
    if (settings_.viewFile == 1) {
      fillTransmitPane(textOf(bytes));
      continue;
    }
    // One transmission runs at a time: the files after the first wait for the one before.
    if (taken == 1 || confirmed) sendFileBytes(files[i], bytes);
  }
  restoreFocus();
}

void OperatorConsole::onCommandEnter(std::string_view line) { enterCommand(line, false); }

void OperatorConsole::onTypedLine(std::string_view line) { enterCommand(line, true); }

void OperatorConsole::enterCommand(std::string_view line, bool logAsSent) {
  std::string text(line);
  if (text.size() > kCommandLimit) {
    onTextLimitExceeded(PaneId::CommandBox);
    text.resize(kCommandLimit);
  }
  {
    std::lock_guard lock(commandMutex_);
    rememberedCommand_ = text;
  }
  if (text.empty()) return;
  view_.setPaneText(PaneId::CommandBox, "");
  if (settings_.mmiCli == 1) {
    view_.setFocus(PaneId::CommandBox);
    parts_.mmi.ExecuteMmiLine(std::string_view(text));
    return;
  }
  const std::string message = "\r\n" + text + "\r\n";
  const bool refused = startTransmit(message, "Typed message") == TransmitQueue::Outcome::Refused;
  if (logAsSent && !refused) logSent(SentKind::Message, message);
}

// Copies under the lock and releases it before calling the view. The line is only put back in the
// box; it runs or is sent when entered again.
void OperatorConsole::repeat() {
  std::string remembered;
  {
    std::lock_guard lock(commandMutex_);
    remembered = rememberedCommand_;
  }
  view_.setPaneText(PaneId::CommandBox, remembered);
  view_.setFocus(PaneId::CommandBox);
}

void OperatorConsole::resend() {
  const std::string last = view_.paneText(PaneId::LastSent);
  if (isEmptyOrBlank(last)) {
    view_.messageBox("ERROR: No previous message to Resend! ", "ReSend Last", MessageBoxKind::Warning);
    return;
  }
  fillTransmitPane(last);
}

// Every way text is put into the transmit pane keeps its limit, as typing and pasting do: what
// is past it is cut off, with the warning.
void OperatorConsole::fillTransmitPane(std::string text) {
  if (text.size() > kPaneLimit) {
    text.resize(kPaneLimit);
    view_.setPaneText(PaneId::Transmit, text);
    onTextLimitExceeded(PaneId::Transmit);
    return;
  }
  view_.setPaneText(PaneId::Transmit, text);
}

void OperatorConsole::clearTransmitPane() {
  const std::string status = view_.statusField(StatusFieldId::Status);
  const bool buffering = status == kStatusBuffering1 || status == kStatusBuffering2;
  int idle = 0;
  // While a message is buffering, the first Clear raises the discard request from 0 to 1 and
  // leaves the pane alone. If a request is already pending the exchange fails, and the pane is
  // cleared instead.
  if (buffering && parts_.discardRequest.compare_exchange_strong(idle, 1)) return;
  view_.setPaneText(PaneId::Transmit, "");
}

void OperatorConsole::onTextLimitExceeded(PaneId pane) {
  switch (pane) {
    case PaneId::Transmit:
      view_.messageBox("Message exceeds 32k buffer limit! ", "TRANSMIT BUFFER WARNING", MessageBoxKind::Warning);
      break;
    case PaneId::SendHlWork:
      view_.messageBox("Message exceeds 32k buffer limit! ", "SEND HL BUFFER WARNING", MessageBoxKind::Warning);
      break;
    case PaneId::CommandBox:
      view_.messageBox("Message exceeds 1k buffer limit! ", "TRANSMIT BUFFER WARNING", MessageBoxKind::Warning);
      // The command box takes the focus itself, so this case returns before restoreFocus(); the
      // receive panes leave the focus where it is.
      view_.setFocus(PaneId::CommandBox);
      return;
    case PaneId::Receive:
      view_.messageBox("Message exceeds 32k buffer limit! ", "RECEIVER BUFFER WARNING", MessageBoxKind::Warning);
      return;
    case PaneId::LastMessage:
      view_.messageBox("Message exceeds 32k buffer limit! ", "GRAB LAST BUFFER WARNING", MessageBoxKind::Warning);
      return;
    default: return;
  }
  restoreFocus();
}

}  // namespace rqvel

// StationConsole: the narrow way station code (ports, radio, MMI, logs, remote control)
// reaches the operator console. The Qt window and the headless console implement it;
// RecordingConsole records every call for tests. Implementations must accept calls from
// any thread and do nothing (without failing) while the main window does not exist.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace rqvel {

// Panes and status fields, numbered as the main window's controls.
enum class PaneId : int {
  Receive = 1000,
  Transmit = 1003,
  CommandBox = 1018,
  LastMessage = 1062,
  LastSent = 1069,
  SendHlWork = 1057,
  Ruler = 1105,
  Event = 1126,
};

enum class StatusFieldId : int {
  ControlMode = 1096,
  RxMode = 1001,
  State = 1047,
  FreqError = 1012,
  Snr = 1108,
  Ber = 1111,
  PeakSnr = 1112,
  Cim = 1109,
  TxMode = 1002,
  Status = 1013,
};

enum class MessageBoxKind { Plain, Information, Warning, Error };

inline constexpr std::string_view kStatusIdle = "  IDLE  ";
inline constexpr std::string_view kStatusTransmit = "TRANSMIT";
inline constexpr std::string_view kStatusBuffering1 = " BUFFERING ->->";
inline constexpr std::string_view kStatusBuffering2 = "BUFFERING > > ";

class StationConsole {
 public:
  virtual ~StationConsole() = default;

  // Modal box with one OK button; returns when the operator has closed it (the headless
  // console turns it into an event line and returns at once).
  virtual void messageBox(std::string_view text, std::string_view caption, MessageBoxKind kind) = 0;

  // A box that does not hold up the caller: it stays on screen until the operator closes it.
  // Without a window it is an event line "CAPTION: text".
  virtual void showNotice(std::string_view text, std::string_view caption, MessageBoxKind kind);

  virtual bool mainWindowExists() const = 0;

  // Inserts at the end of the pane, whatever the caret position.
  virtual void appendToPane(PaneId pane, std::string_view text) = 0;
  virtual std::string paneText(PaneId pane) const = 0;
  // Replaces the whole text; an empty text clears the pane.
  virtual void setPaneText(PaneId pane, std::string_view text) = 0;
  // Inserts at a character position (clamped to the text's end).
  virtual void insertIntoPane(PaneId pane, std::size_t position, std::string_view text) = 0;
  virtual void setPaneVisible(PaneId pane, bool visible) = 0;

  virtual void setStatusField(StatusFieldId field, std::string_view text) = 0;
  virtual std::string statusField(StatusFieldId field) const = 0;

  // STATUS field and the transmit controls' enabled state.
  virtual void showTransmitState(int on) = 0;

  // Hands the file to the desktop's text viewer; false when that could not be started.
  virtual bool openInTextViewer(const std::filesystem::path& file) = 0;

  // "time: text" on the event pane; text carries its own line end.
  virtual void appendEventLine(std::string_view text);
  virtual void showBufferingStatus(int phase);
  virtual void showIdleStatus(int request);
};

// "Dec-15-2026 04:06:01: text" with the current UTC time.
std::string formatEventLine(std::string_view text);

}  // namespace rqvel

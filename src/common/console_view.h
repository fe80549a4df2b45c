// ConsoleView: everything the operator console's logic asks of a window. StationConsole is
// the part that station code outside the console (ports, radio, MMI, logs, remote control)
// needs; this adds the controls, dialogs, fonts, layout and the constellation picture that
// only the console's own logic drives. The Qt window, the headless console and the recording
// console for tests implement it. Like StationConsole, every call may come from any thread.
//
// Pane texts use CR LF line ends, as the station transmits and logs them (Enter in the
// transmit pane makes CR LF on the air); a view whose widgets store LF converts both ways.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station_console.h"
#include "station_settings.h"

namespace rqvel {

class SoundDeviceSetup;

// The main window's buttons, check boxes, selectors and edits, numbered as its controls.
// Panes and status fields have their own ids (PaneId, StatusFieldId).
enum class ControlId : int {
  Exit = 1,
  // Configure group
  ConfigureGroup = 1140,
  FramingSelector = 1073,  // "MODE"
  ModemSelector = 1072,    // "MODEM", shows "MS110A"
  CarrierSelector = 1040,  // "PSK Car.(Hz)"
  RigSelector = 1064,
  PttSelector = 1081,
  DataPortEdit = 1067,
  DataPortDevice = 2067,  // the device the data port number stands for
  DataBaudSelector = 1065,
  DataHandshake = 1113,  // "HS"
  CatPortEdit = 1033,
  CatPortDevice = 2033,  // the device the CAT port number stands for
  CatBaudSelector = 1034,
  CatFramingSelector = 1080,
  CatPower = 1035,    // "PWR"
  DtrRtsPtt = 1031,   // "DTR/RTS [PTT]"
  Trans = 1074,       // "TRANS"
  BerThresholdEdit = 1115,
  UserFont = 1032,    // "User"
  Fonts = 1099,       // "FONTS"
  FontSize = 1100,    // "FONT x"
  SoundSetup = 1055,  // "PCSDM"
  RxTx = 1127,
  TcpIp = 1122,
  StatusButton = 1120,
  CtPt = 1121,
  // Receive group options
  AgcOff = 1039,
  Agc2 = 1134,
  Pmag = 1133,
  Squelch = 1123,      // "SQL"
  SquelchHigh = 1125,  // "HI/LO"
  BerAutoReset = 1114,
  Configure = 1107,
  Reset = 1011,
  // Receive pane commands
  ClearReceive = 1007,
  CopyAll = 1059,
  GrabLast = 1061,
  HexAscii = 1037,
  DisplayOnEom = 1038,
  Fifo = 1049,
  SaveOnEom = 1050,
  EomAlarm = 1102,
  Ron = 1079,
  ViewDaLog = 1104,
  ViewOwLog = 1106,
  // Transmit group
  Inc = 1006,
  Dec = 1009,
  Int = 1010,
  Send = 1004,
  SendHl = 1056,
  SendFile = 1097,
  ClearTransmit = 1005,
  Kill = 1071,
  ReSend = 1070,
  Repeat = 1051,
  InsertTodz = 1058,
  AddTodz = 1048,
  UpperCase = 1063,
  ClearOnSend = 1054,
  SaveOnSend = 1053,
  ViewFile = 1098,
  DropSingleFile = 1101,  // "x1"
  Keyboard = 1117,
  Macro = 1118,
  MmiCli = 1119,
  Duplex = 1014,
  // Constellation display and its options
  DisplayObject = 1135,
  EightPsk = 1136,
  DisplayScaleSelector = 1137,  // beside "P"
  GainSelector = 1138,          // beside "G"
  DisplayLabelP = 1146,
  DisplayLabelG = 1147,
  DisplayP = 1141,
  DisplayE = 1142,
  DisplayB = 1143,
  DisplayK = 1144,
  DisplaySmall = 1145,  // "S"
  // The waterfall of the receive audio, and the box that shows or hides it (the window's own
  // choice, kept with its placement).
  WaterfallShown = 2150,
  Waterfall = 2151,
};

enum class MessageBoxAnswer { Yes, No, Cancel };

// An open-file dialog: where it starts and what it offers.
struct OpenFileRequest {
  std::string defaultName;  // "*.TXT"
  std::string defaultExtension;  // "txt"
  std::string filter;       // "ASCII files only! (*.TXT) ||"
  std::filesystem::path startFolder;
};

// The font of the receive pane, the transmit pane and the ruler.
struct PaneFont {
  std::string face;  // "Letter Gothic MT Bold" or the user's choice
  int pointSize = 12;
  bool bold = true;
  bool italic = false;
  bool fromUserLogFont = false;
  StoredLogFont logFont{};  // the stored description when fromUserLogFont
};

// One refresh of the constellation display, in pixels of the display object (x right, y down).
struct ConstellationLine {
  int x1, y1, x2, y2;
};
struct ConstellationPixel {
  int x, y;
  uint32_t rgb;  // 0xRRGGBB
};
struct ConstellationPicture {
  int width = 0;
  int height = 0;
  uint32_t lineRgb = 0xC8C800;
  std::vector<ConstellationLine> lines;
  std::vector<ConstellationPixel> pixels;
};

class ConsoleView : public StationConsole {
 public:
  // --- panes ---
  // The operator's highlighted text in the pane, empty when nothing is highlighted.
  virtual std::string selectedText(PaneId pane) const = 0;
  virtual void setFocus(PaneId pane) = 0;
  virtual void setPaneFont(const PaneFont& font) = 0;
  // The transmit pane turns typed letters into capitals while on.
  virtual void setUpperCaseInput(bool on) = 0;

  // --- controls ---
  virtual void setControlEnabled(ControlId control, bool enabled) = 0;
  virtual void setControlVisible(ControlId control, bool visible) = 0;
  virtual void setControlChecked(ControlId control, bool checked) = 0;
  // What a selector or edit shows.
  virtual void setControlText(ControlId control, std::string_view text) = 0;

  // --- layout ---
  // Compact: the Configure group hidden and the receive area enlarged.
  virtual void setCompactLayout(bool compact) = 0;
  virtual void setDisplaySize(int width, int height) = 0;
  virtual void showConstellation(const ConstellationPicture& picture) = 0;
  // Repaints the whole window (the transmit mode field is filled in by the caller first).
  virtual void repaint() {}

  // --- dialogs and desktop ---
  // A question with Yes, No and Cancel; the headless console answers Cancel without asking.
  virtual MessageBoxAnswer askYesNoCancel(std::string_view text, std::string_view caption) = 0;
  virtual std::optional<std::filesystem::path> chooseFileToOpen(const OpenFileRequest& request) = 0;
  // The font dialog, started from the stored description; empty when cancelled.
  virtual std::optional<StoredLogFont> chooseFont(const StoredLogFont& initial) = 0;
  virtual void setClipboardText(std::string_view text) = 0;
  virtual void launchOnScreenKeyboard() = 0;
  // Three times 1500 Hz then 1000 Hz, 500 ms each, on the system's default sound output, or the
  // terminal bell when `soundCardFree` is false (the modem itself plays on the default output,
  // and the tones would go on the air); must not hold up the caller.
  virtual void soundEomAlarm(bool soundCardFree) = 0;
  // "PC Sound Device Setup" over the setup's state; true when the operator pressed OK (the
  // caller then restarts the audio).
  virtual bool runSoundDeviceSetup(SoundDeviceSetup& setup) = 0;
  // Ends the program as closing the main window does (the remote EXIT MDM).
  virtual void requestClose() = 0;
  // The window's placement ("WP"), kept per station folder; nothing for a console without one.
  virtual void restoreWindowPlacement() {}
  virtual void saveWindowPlacement() {}
};

}  // namespace rqvel

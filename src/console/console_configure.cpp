// The Configure group and the receive options: ports, radio, framing, carrier, AGC, squelch,
// fonts and ruler, transmit mode steps, local and remote control, and the Configure toggle.
#include <array>
#include <string>

#include "hostport/received_data_delivery.h"
#include "hostport/station_ports.h"
#include "modem/mode_table.h"
#include "modem/modem_core.h"
#include "operator_console.h"
#include "radio/mmi_interpreter.h"
#include "radio/radio_control.h"
#include "radio/radio_models.h"
#include "common/ruler_texts.h"

namespace rqvel {
namespace {

// Shown only while the receive pane is the operator's (no data port).
constexpr std::array kReceivePaneControls = {
    ControlId::GrabLast, ControlId::CopyAll, ControlId::ViewDaLog,    ControlId::ViewOwLog, ControlId::HexAscii,
    ControlId::DisplayOnEom, ControlId::Fifo, ControlId::SaveOnEom, ControlId::Ron,       ControlId::EomAlarm,
};

// The operator's transmit controls, hidden in remote control.
constexpr std::array kLocalTransmitControls = {
    ControlId::ReSend, ControlId::AddTodz,      ControlId::SaveOnSend, ControlId::ClearOnSend,
    ControlId::InsertTodz, ControlId::UpperCase, ControlId::ClearReceive, ControlId::Send,
    ControlId::SendHl, ControlId::ClearTransmit, ControlId::ViewFile,
};

// The counterpart of kDisplayOptionControls: setCompact hides one list when it shows the other.
// The Configure toggle itself is not listed, so the compact layout does not take away the way
// back.
constexpr std::array kConfigureControls = {
    ControlId::ConfigureGroup,   ControlId::FramingSelector,  ControlId::ModemSelector,  ControlId::CarrierSelector,
    ControlId::RigSelector,      ControlId::PttSelector,      ControlId::DataPortEdit,   ControlId::DataBaudSelector,
    ControlId::DataHandshake,    ControlId::CatPortEdit,      ControlId::CatBaudSelector, ControlId::CatFramingSelector,
    ControlId::CatPower,         ControlId::DtrRtsPtt,        ControlId::Trans,          ControlId::BerThresholdEdit,
    ControlId::UserFont,         ControlId::Fonts,            ControlId::FontSize,       ControlId::SoundSetup,
    ControlId::RxTx,             ControlId::TcpIp,            ControlId::StatusButton,
};

// Shown in the compact layout, where the Configure group has made room for them.
constexpr std::array kDisplayOptionControls = {
    ControlId::EightPsk, ControlId::DisplayLabelP, ControlId::DisplayLabelG, ControlId::DisplayScaleSelector,
    ControlId::GainSelector,
};

// One choice of the CAT framing selector. The text must equal the selector's entry exactly,
// because chooseCatFraming compares the whole string.
struct CatFraming {
  std::string_view text;
  char parity;
  int dataBits;
  int stopBits;
};
// These eight are the combinations chooseCatFraming accepts; a text that is not here, such as 8E1,
// changes nothing and leaves the port alone.
constexpr std::array kCatFramings = {
    CatFraming{"8N1", 'N', 8, 1}, CatFraming{"8N2", 'N', 8, 2}, CatFraming{"8O1", 'O', 8, 1},
    CatFraming{"8O2", 'O', 8, 2}, CatFraming{"7E1", 'E', 7, 1}, CatFraming{"7E2", 'E', 7, 2},
    CatFraming{"7O1", 'O', 7, 1}, CatFraming{"7O2", 'O', 7, 2},
};

// N is deduced from the argument, so control lists of different lengths share this one function.
template <std::size_t N>
void showControls(ConsoleView& view, const std::array<ControlId, N>& controls, bool visible) {
  for (ControlId c : controls) view.setControlVisible(c, visible);
}

// The reverse of chooseFraming for the selector's text. A mode that is none of the three named
// cases is shown as ASYNC_EOM, so the selector does not end up blank.
std::string_view framingText(int mode) {
  switch (mode) {
    case SYNC_NOE: return "SYNC_NOE";
    case SYNC_EOM: return "SYNC_EOM";
    case FS1052_BRD: return "FS1052_BRD";
    default: return "ASYNC_EOM";
  }
}

}  // namespace

// Callers store the new line parameters in the settings first, so the port is opened after they
// have changed.
void OperatorConsole::reopenCatPort() {
  parts_.ports.CloseCatPort();
  parts_.ports.OpenCatPort();
}

void OperatorConsole::chooseFraming(std::string_view text) {
  // -1 means that no name matched. An unknown text then returns before the settings or the
  // delivery are touched, which keeps the two in step.
  int mode = -1;
  if (text == "SYNC_NOE") mode = SYNC_NOE;
  else if (text == "SYNC_EOM") mode = SYNC_EOM;
  else if (text == "ASYNC_EOM") mode = ASYNC_EOM;
  else if (text == "FS1052_BRD") mode = FS1052_BRD;
  if (mode < 0) return;
  settings_.framingMode = mode;
  parts_.delivery.setFramingMode(static_cast<FramingMode>(mode));
}

void OperatorConsole::chooseCarrier(std::string_view text) {
  const auto hz = parseNumber(text);
  // The tests run left to right, so hz is dereferenced only once it is known to hold a number.
  // Anything but 1800, 1650 or 1500 leaves the old carrier in both the settings and the modem.
  if (!hz || (*hz != 1800 && *hz != 1650 && *hz != 1500)) return;
  settings_.carrierHz = *hz;
  parts_.modem.setCarrierFrequency(*hz);
}

void OperatorConsole::chooseRadioModel(std::string_view text) {
  // The selection returns the framing and baud texts to show for the model, so the two CAT
  // selectors follow the radio instead of keeping the previous one's values.
  const CatSelection shown = parts_.radio.SelectRadioModel(text);
  view_.setControlText(ControlId::CatFramingSelector, shown.framing);
  view_.setControlText(ControlId::CatBaudSelector, shown.baud);
}

void OperatorConsole::chooseCatFraming(std::string_view text) {
  for (const CatFraming& f : kCatFramings) {
    // Entries that differ are skipped; the first match stores its three values, reopens the port
    // and ends the search. For example, 7E2 stores parity E, 7 data bits and 2 stop bits.
    if (f.text != text) continue;
    settings_.catParity = f.parity;
    settings_.catDataBits = static_cast<uint8_t>(f.dataBits);
    settings_.catStopBits = static_cast<uint8_t>(f.stopBits);
    reopenCatPort();
    return;
  }
}

void OperatorConsole::leaveCatPortEdit(std::string_view text) {
  const auto port = parseNumber(text);
  // A text that is not a number, or a number setCatPort refuses, puts the stored port number back
  // in the box and leaves the open port undisturbed.
  if (!port || !settings_.setCatPort(*port)) {
    view_.setControlText(ControlId::CatPortEdit, std::to_string(settings_.catPort));
    return;
  }
  parts_.ports.CloseCatPort();
  // Port 0 means no CAT port: the old one has been closed and nothing is opened in its place.
  if (*port != 0) parts_.ports.OpenCatPort();
  showPortDevices();
}

// Beside each port number, the device it stands for (PORTS.DAT or /dev/ttyS<n-1>).
void OperatorConsole::showPortDevices() {
  // The condition groups as (dataPort != 0 || hostTcpActive()) ? device : empty. With the TCP host
  // port active the device is therefore shown even though the port number is 0.
  view_.setControlText(ControlId::DataPortDevice,
                       settings_.dataPort != 0 || parts_.ports.hostTcpActive() ? parts_.ports.dataDevice() : "");
  view_.setControlText(ControlId::CatPortDevice, settings_.catPort != 0 ? parts_.ports.catDevice() : "");
}

void OperatorConsole::leaveBerThresholdEdit(std::string_view text) {
  const auto threshold = parseNumber(text);
  // An accepted number returns here without a message. Otherwise the stored threshold replaces the
  // typed text before the warning appears, so the box does not keep a value that is not in force.
  if (threshold && settings_.setBerThreshold(*threshold)) return;
  view_.setControlText(ControlId::BerThresholdEdit, std::to_string(settings_.berThreshold));
  view_.messageBox("Range 100...5000", "BER Threshold", MessageBoxKind::Warning);
}

// Switches between AGC off, which is modem mode 0, and AGC on. Agc2 can be used only while AGC is
// on, so its enabled state follows agcEnabled.
void OperatorConsole::toggleAgcOff() {
  if (settings_.agcEnabled == 1) {
    settings_.agcEnabled = 0;
    parts_.modem.setAgcMode(0);
  } else {
    settings_.agcEnabled = 1;
    // agc2Checked_ outlives the time AGC was off, so switching it back on restores mode 1 if Agc2
    // was ticked and mode 2 if not.
    parts_.modem.setAgcMode(agc2Checked_ ? 1 : 2);
  }
  view_.setControlChecked(ControlId::AgcOff, settings_.agcEnabled == 0);
  view_.setControlEnabled(ControlId::Agc2, settings_.agcEnabled == 1);
}

void OperatorConsole::toggleAgc2() {
  // Swaps modes 1 and 2 and leaves any other mode, such as 0 for AGC off, as it is. The tick is
  // then taken from the mode read back from the modem, not from the click, so the box shows what
  // the modem uses.
  const int mode = parts_.modem.getAgcMode();
  if (mode == 1) parts_.modem.setAgcMode(2);
  else if (mode == 2) parts_.modem.setAgcMode(1);
  agc2Checked_ = parts_.modem.getAgcMode() == 1;
  view_.setControlChecked(ControlId::Agc2, agc2Checked_);
}

void OperatorConsole::applySquelch() {
  // The level is 8 with squelch off, 9 with it on and 10 with it on and high. squelchHigh alone
  // has no effect: with squelch 0 and squelchHigh 1 the level stays 8.
  float level = 8.0f;
  if (settings_.squelch == 1) level = settings_.squelchHigh == 1 ? 10.0f : 9.0f;
  settings_.squelchThreshold = level;
  parts_.modem.setSquelchLevel(level);
}

void OperatorConsole::stepTxMode(ControlId button) {
  const DataRateMode current = parts_.modem.txMode();
  // Inc and Dec move to a faster or slower mode; any other button selects the other interleave of
  // the current one. The modem and the settings receive the same result, so the saved mode matches
  // the one in use.
  DataRateMode next = current;
  if (button == ControlId::Inc) next = txModeFaster(current);
  else if (button == ControlId::Dec) next = txModeSlower(current);
  else next = txModeOtherInterleave(current);
  parts_.modem.setTxMode(next);
  settings_.dataRateMode = next;
  view_.setStatusField(StatusFieldId::TxMode, txModeName());
  view_.repaint();
}

// --- fonts and ruler ---

void OperatorConsole::applyPaneFont() {
  PaneFont font;
  if (settings_.userFont == 1) {
    font.fromUserLogFont = true;
    font.logFont = settings_.userLogFont;
    // strnlen stops at the end of the array, so a face name that fills faceName without a
    // terminating zero is not read past its end.
    font.face.assign(settings_.userLogFont.faceName,
                     strnlen(settings_.userLogFont.faceName, sizeof settings_.userLogFont.faceName));
    // 700 is the LOGFONT weight for bold, so heavier weights count as bold too.
    font.bold = settings_.userLogFont.weight >= 700;
    font.italic = settings_.userLogFont.italic != 0;
  } else {
    font.face = "Letter Gothic MT Bold";
    font.pointSize = settings_.smallFont == 1 ? 8 : 12;
  }
  view_.setPaneFont(font);
}

void OperatorConsole::chooseRuler() {
  // Rulers come in pairs: 1 and 2 without the 69 mark setting, 3 and 4 with it, the second of each
  // pair being for the small built-in font. With rulerMark69 and smallFont both 1 and no user
  // font, the number goes from 3 to 4 and the reference is kRulerRefs[3].
  int number = settings_.rulerMark69 == 1 ? 3 : 1;
  // A user font has its own size, so smallFont is ignored here just as applyPaneFont ignores it.
  if (settings_.userFont == 0 && settings_.smallFont == 1) ++number;
  settings_.currentRulerRef = kRulerRefs[number - 1];
  view_.setPaneText(PaneId::Ruler, rulerText(number));
}

void OperatorConsole::toggleFontSize() {
  // The ruler depends on the font size as well as the pane does, so both are renewed after the
  // setting changes.
  settings_.smallFont = settings_.smallFont == 1 ? 0 : 1;
  applyPaneFont();
  chooseRuler();
}

void OperatorConsole::toggleUserFont() {
  settings_.userFont = settings_.userFont == 1 ? 0 : 1;
  view_.setControlChecked(ControlId::UserFont, settings_.userFont == 1);
  // Fonts and FontSize are enabled in turn: the first picks the user font, the second switches
  // between the built-in sizes, which have no effect while a user font is in use.
  view_.setControlEnabled(ControlId::Fonts, settings_.userFont == 1);
  view_.setControlEnabled(ControlId::FontSize, settings_.userFont != 1);
  applyPaneFont();
  chooseRuler();
}

void OperatorConsole::chooseUserFont() {
  const auto chosen = view_.chooseFont(settings_.userLogFont);
  // No value means nothing was chosen, and the stored font, the pane and the ruler stay as they
  // were.
  if (!chosen) return;
  settings_.userLogFont = *chosen;
  applyPaneFont();
  chooseRuler();
}

void OperatorConsole::onRulerRightClick() {
  settings_.rulerMark69 = settings_.rulerMark69 == 1 ? 0 : 1;
  // The mark is part of the ruler number, so changing the setting shows nothing until the ruler
  // text is chosen again.
  chooseRuler();
}

void OperatorConsole::onRulerDoubleClick() {
  view_.setControlEnabled(ControlId::Kill, false);
  view_.setPaneVisible(PaneId::Ruler, false);
  // Stored as well as shown, because showLocalLayout and the start-up code decide from this
  // setting whether the ruler comes back. onTransmitPaneDoubleClick sets it to 1 again.
  settings_.rulerVisible = 0;
  view_.setFocus(PaneId::Transmit);
}

void OperatorConsole::onTransmitPaneDoubleClick() {
  view_.setControlEnabled(ControlId::Kill, false);
  view_.setPaneVisible(PaneId::Ruler, true);
  settings_.rulerVisible = 1;
}

void OperatorConsole::onCommandBoxDoubleClick() {
  view_.setPaneText(PaneId::CommandBox, "");
  view_.setFocus(PaneId::CommandBox);
}

// --- Keyboard, Macro ---

void OperatorConsole::onScreenKeyboard() {
  // The first use launches the keyboard and sets it to start with the program; later uses ask
  // first. Yes launches it again, No changes nothing, and Cancel clears the start setting, so the
  // use after that launches without asking.
  if (settings_.touchKeyboardAtStart == 1) {
    const MessageBoxAnswer answer = view_.askYesNoCancel(
        "Relaunch the Touch Keyboard?\n\nNOTE: Cancel will disable Touch Keyboard at start!", "Touch Keboard Status");
    if (answer == MessageBoxAnswer::Yes) view_.launchOnScreenKeyboard();
    if (answer == MessageBoxAnswer::Cancel) settings_.touchKeyboardAtStart = 0;
    return;
  }
  settings_.touchKeyboardAtStart = 1;
  view_.launchOnScreenKeyboard();
}

void OperatorConsole::runMacro() {
  const auto chosen = view_.chooseFileToOpen({"*.MAC", "mac", "MMI Macro files (*.MAC) ||", parts_.stationDir / "MACRO"});
  // Without a chosen file no command runs.
  if (chosen) parts_.mmi.runCommandFile(*chosen);
}

// --- local and remote control, Configure toggle ---

void OperatorConsole::showLocalLayout(bool local) {
  showControls(view_, kReceivePaneControls, local);
  showControls(view_, kLocalTransmitControls, local);
  view_.setPaneVisible(PaneId::Receive, local);
  // Remote control always shows the event pane; local control shows it only when eventPaneShown is
  // 1. It takes the place of the transmit pane and the ruler, so both are hidden while it is up,
  // whatever rulerVisible says.
  const bool eventPane = !local || settings_.eventPaneShown == 1;
  view_.setPaneVisible(PaneId::Event, eventPane);
  view_.setPaneVisible(PaneId::Ruler, !eventPane && settings_.rulerVisible == 1);
  view_.setPaneVisible(PaneId::Transmit, !eventPane);
  view_.setStatusField(StatusFieldId::ControlMode, local ? "[LOCAL CONTROL ACTIVE] " : "[REMOTE CONTROL ACTIVE]");
}

void OperatorConsole::switchControlMode(std::string_view dataPortText) {
  const auto port = parseNumber(dataPortText);
  // A refused entry restores the stored number and leaves the control mode and the port unchanged.
  if (!port || !settings_.setDataPort(*port)) {
    view_.setControlText(ControlId::DataPortEdit, std::to_string(settings_.dataPort));
    return;
  }
  if (parts_.ports.hostTcpActive()) {
    // The TCP host port is the station's data port: it stays as it is.
    if (*port != 0) {
      // The check above has already stored the typed number, so it is set back to 0 here; the box
      // follows below.
      settings_.setDataPort(0);
      view_.messageBox("The TCP host port is active: DATA PORT stays 0", "DataPort", MessageBoxKind::Warning);
    }
    view_.setControlText(ControlId::DataPortEdit, "0");
    return;
  }
  // The old port is closed first even if the number is the same, so entering a number again
  // reopens the port. Entering 0 stops after the close, which returns the console to local
  // control.
  parts_.ports.CloseDataPort();
  if (*port != 0) parts_.ports.OpenDataPort();
  showPortDevices();
  // What decides the mode is whether the port is really open, not the number typed. If opening
  // fails, the console goes to local control instead of hiding the operator's controls with no
  // port to replace them.
  const bool open = parts_.ports.isDataPortOpen();
  settings_.remoteControlActive = open ? 1 : 0;
  if (!open) {
    showLocalLayout(true);
    return;
  }
  showLocalLayout(false);
  // The event pane has just been made visible; clearing it drops the lines of an earlier session
  // before the new ones are added.
  view_.setPaneText(PaneId::Event, "");
  view_.appendEventLine("Remote Port Active. \r\n");
  view_.appendEventLine("Modem State IDLE: Hunting Preamble Detection... \r\n");
  resizeDisplay(settings_.displaySmall == 1);
  setCompact(true);
}

void OperatorConsole::setCompact(bool compact) {
  settings_.configHidden = compact ? 1 : 0;
  showControls(view_, kConfigureControls, !compact);
  showControls(view_, kDisplayOptionControls, compact);
  view_.setControlChecked(ControlId::Configure, !compact);
  view_.setCompactLayout(compact);
  if (compact) {
    if (parts_.ports.isDataPortOpen()) resizeDisplay(settings_.displaySmall == 1);
  } else {
    // The full layout has room for the small display only, and "S" (which may have hidden the
    // receive pane for the large one) works only in the compact layout: whatever "S" did there
    // is undone here, in local control as in remote.
    resizeDisplay(true);
    if (!parts_.ports.hostPortConfigured()) view_.setPaneVisible(PaneId::Receive, true);
  }
  restoreFocus();
}

// --- start-up ---

void OperatorConsole::applyStartupFont() { applyPaneFont(); }

void OperatorConsole::applyReceiveOptions() {
  // Uses the stored level as it is; applySquelch works it out from the two squelch settings when
  // they change.
  parts_.modem.setSquelchLevel(settings_.squelchThreshold);
  parts_.modem.setOptionPmag(settings_.pmag);
  if (settings_.agcEnabled == 1) {
    // AGC starts in mode 2, the one toggleAgcOff uses when Agc2 is not ticked.
    parts_.modem.setAgcMode(2);
    return;
  }
  view_.setControlChecked(ControlId::AgcOff, true);
  parts_.modem.setAgcMode(0);
  view_.setControlEnabled(ControlId::Agc2, false);
}

void OperatorConsole::showStartupState() {
  // Read once and handed to applyControlModeAtStart at the end, so the display size and the
  // control mode chosen below rest on the same answer.
  const bool dataPortOpen = parts_.ports.isDataPortOpen();
  view_.setStatusField(StatusFieldId::TxMode, txModeName());
  view_.setControlChecked(ControlId::Duplex, settings_.duplex == 1);
  const std::pair<ControlId, int32_t> boxes1[] = {
      {ControlId::EomAlarm, settings_.eomAlarm}, {ControlId::DropSingleFile, settings_.dropSingleFile},
      {ControlId::MmiCli, settings_.mmiCli},     {ControlId::Pmag, settings_.pmag},
      {ControlId::Squelch, settings_.squelch},   {ControlId::SquelchHigh, settings_.squelchHigh}};
  // Only the value 1 ticks a box; any other stored number shows it clear.
  for (const auto& [box, field] : boxes1) view_.setControlChecked(box, field == 1);
  view_.setStatusField(StatusFieldId::RxMode, "NO DCD");
  view_.setStatusField(StatusFieldId::Status, kStatusIdle);

  // The constellation display.
  showControls(view_, kDisplayOptionControls, settings_.configHidden != 0);
  // The same rule as in setCompact: with a data port the full layout has the small display.
  // Without one, the current size is passed on to the view unchanged.
  if (dataPortOpen) resizeDisplay(settings_.configHidden == 0 || settings_.displaySmall == 1);
  else view_.setDisplaySize(displayWidth_, displayHeight_);
  refreshDisplay();

  // The Configure controls from the settings.
  view_.setControlText(ControlId::CarrierSelector, std::to_string(settings_.carrierHz));
  parts_.modem.setCarrierFrequency(settings_.carrierHz);
  view_.setControlText(ControlId::DisplayScaleSelector, std::to_string(settings_.displayScale));
  view_.setControlText(ControlId::GainSelector, "125");
  view_.setControlEnabled(ControlId::Kill, false);
  view_.setControlText(ControlId::DataPortEdit, std::to_string(settings_.dataPort));
  view_.setControlText(ControlId::DataBaudSelector, std::to_string(settings_.dataBaud));
  view_.setControlText(ControlId::CatPortEdit, std::to_string(settings_.catPort));
  showPortDevices();
  view_.setControlText(ControlId::BerThresholdEdit, std::to_string(settings_.berThreshold));
  view_.setControlText(ControlId::CatBaudSelector, std::to_string(settings_.catBaud));
  view_.setControlText(ControlId::CatFramingSelector,
                       catFramingText(settings_.catDataBits, settings_.catParity, settings_.catStopBits));
  view_.setControlChecked(ControlId::DtrRtsPtt, settings_.dtrRtsPtt == 1);
  view_.setControlText(ControlId::PttSelector, pttMethodText(settings_.pttMethod));
  view_.setControlText(ControlId::FramingSelector, framingText(effectiveFramingMode(settings_)));
  // The selector and the delivery both take effectiveFramingMode, not the raw framingMode setting,
  // so the text shown is the mode in force.
  parts_.delivery.setFramingMode(static_cast<FramingMode>(effectiveFramingMode(settings_)));
  view_.setControlText(ControlId::ModemSelector, "MS110A");
  view_.setControlText(ControlId::RigSelector, radioModelShownText(settings_.radioModel));

  // Display on EOM rules out the hex view. This must come before the table below, which copies the
  // values: later, the HexAscii box would still show the old one.
  if (settings_.displayOnEom == 1) settings_.hexView = 0;
  const std::pair<ControlId, int32_t> boxes2[] = {
      {ControlId::CatPower, settings_.catLinePower},   {ControlId::HexAscii, settings_.hexView},
      {ControlId::Trans, settings_.transMode},         {ControlId::Ron, settings_.ronMode},
      {ControlId::DataHandshake, settings_.dataPortRtsCts}, {ControlId::ViewFile, settings_.viewFile},
      {ControlId::DisplayOnEom, settings_.displayOnEom}, {ControlId::Fifo, settings_.fifoView},
      {ControlId::BerAutoReset, settings_.berAutoReset}, {ControlId::SaveOnEom, settings_.saveOnEom},
      {ControlId::SaveOnSend, settings_.saveOnSend},   {ControlId::ClearOnSend, settings_.clearOnSend},
      {ControlId::AddTodz, settings_.addTodz},         {ControlId::InsertTodz, settings_.insertTodz}};
  for (const auto& [box, field] : boxes2) view_.setControlChecked(box, field == 1);

  view_.setPaneVisible(PaneId::Ruler, settings_.rulerVisible == 1);
  view_.setControlEnabled(ControlId::Kill, false);
  view_.setFocus(PaneId::Transmit);
  view_.setControlChecked(ControlId::Configure, settings_.configHidden == 0);
  if (settings_.touchKeyboardAtStart == 1) view_.launchOnScreenKeyboard();

  // Comes last because it sets the pane visibility again through showLocalLayout, which hides the
  // ruler shown above when the event pane takes its place.
  applyControlModeAtStart(dataPortOpen);
}

void OperatorConsole::applyControlModeAtStart(bool dataPortOpen) {
  settings_.remoteControlActive = dataPortOpen ? 1 : 0;
  // The event pane is made visible here before the greeting lines are added to it; local control
  // returns without adding them.
  showLocalLayout(!dataPortOpen);
  if (!dataPortOpen) return;
  for (const char* line : {"Remote Port Active: No errors on program start. \r\n",
                           "RQ-VEL v2.00 Build 1.0.0.0. DFE Core (TB#1.0.0.3.) \r\n",
                           "MODEMS: MIL-STD-188-110A with ROBUST STANAG 4415\r\n",
                           "READ THE USER DOCUMENTATION TO GET THE MOST FROM THIS TOOL. \r\n",
                           "Modem State IDLE: Hunting Preamble Detection... \r\n"})
    view_.appendEventLine(line);
}

void OperatorConsole::finishStartup() {
  // Sets both the ruler text and currentRulerRef from the loaded font and mark settings.
  chooseRuler();
  if (settings_.userFont == 1) {
    view_.setControlChecked(ControlId::UserFont, true);
    view_.setControlEnabled(ControlId::Fonts, true);
    view_.setControlEnabled(ControlId::FontSize, false);
  }
  const std::pair<ControlId, int32_t> displayBoxes[] = {
      {ControlId::EightPsk, settings_.eightPskDisplay}, {ControlId::DisplayP, settings_.displayP},
      {ControlId::DisplayE, settings_.displayE},        {ControlId::DisplayB, settings_.displayB},
      {ControlId::DisplayK, settings_.displayK}};
  ModemCore& modem = parts_.modem;
  // Options are only switched on here; a setting that is not 1 makes no call and leaves the
  // modem's own starting value.
  if (settings_.eightPskDisplay == 1) modem.setOption8psk(1);
  if (settings_.displayP == 1) modem.setOptionP(1);
  if (settings_.displayE == 1) modem.setOptionE(1);
  if (settings_.displayB == 1) modem.setOptionB(1);
  if (settings_.displayK == 1) modem.setOptionK(1);
  for (const auto& [box, field] : displayBoxes)
    if (field == 1) view_.setControlChecked(box, true);
  if (settings_.displaySmall == 1) view_.setControlChecked(ControlId::DisplaySmall, true);
  restoreFocus();
  view_.restoreWindowPlacement();
  // The full layout needs no call here. The compact one is applied after the window placement is
  // restored, and it swaps the two control lists and may resize the display.
  if (settings_.configHidden == 1) setCompact(true);
  const bool remotePort = parts_.ports.isDataPortOpen();
  // The receive pane's controls belong to the operator only without a data port, so their
  // visibility is settled last from the port's present state.
  showControls(view_, kReceivePaneControls, !remotePort);
}

}  // namespace rqvel

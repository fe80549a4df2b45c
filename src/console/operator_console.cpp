/*
 * Routes each button, check box, selector and edit to its command or setting, then puts the
 * keyboard focus back where the operator types. For a plain setting the stored value is flipped
 * first and the control is then set from it, so the settings decide what is shown; the modem or a
 * port is updated after that, from the new value. Cases that return instead of breaking leave the
 * focus alone. Baud rates and the display scale pass through parseNumber, and text it cannot read
 * leaves the setting as it was.
 */
#include "operator_console.h"

#include <string>

#include "hostport/received_data_delivery.h"
#include "hostport/station_ports.h"
#include "modem/mode_table.h"
#include "modem/modem_core.h"
#include "radio/radio_control.h"

namespace rqvel {

// settings_ and view_ are declared before parts_, so they are bound before `parts` is moved from.
// Moving the struct only rebinds its references, so settings_ and parts_.settings name the same
// object.
OperatorConsole::OperatorConsole(OperatorConsoleParts parts)
    : settings_(parts.settings), view_(parts.view), parts_(std::move(parts)) {}

// The mode is read at the time of the call, so after a handler that changes remoteControlActive
// the focus follows the new value.
void OperatorConsole::restoreFocus() { view_.setFocus(remote() ? PaneId::CommandBox : PaneId::Transmit); }

void OperatorConsole::onButtonPressed(ControlId button) {
  switch (button) {
    case ControlId::Send: send(); break;
    case ControlId::SendHl: sendHighlighted(); break;
    case ControlId::SendFile: sendFile(); break;
    case ControlId::ClearTransmit: clearTransmitPane(); break;
    case ControlId::Kill:
      // The hook may have been left empty, and calling an empty std::function throws.
      if (parts_.killTransmit) parts_.killTransmit();
      break;
    case ControlId::ReSend: resend(); break;
    case ControlId::Repeat: repeat(); return;  // the focus stays in the command box
    case ControlId::Inc:
    case ControlId::Dec:
    case ControlId::Int: stepTxMode(button); break;
    case ControlId::ClearReceive: clearReceivePane(); break;
    case ControlId::CopyAll: copyAll(); break;
    case ControlId::GrabLast: grabLast(); break;
    case ControlId::Reset: manualReset(); break;
    case ControlId::ViewDaLog: viewLog(TrafficLogKind::Received); break;
    case ControlId::ViewOwLog: viewLog(TrafficLogKind::Outgoing); break;
    case ControlId::Keyboard: onScreenKeyboard(); break;
    case ControlId::Macro: runMacro(); break;
    case ControlId::Fonts: chooseUserFont(); break;
    case ControlId::FontSize: toggleFontSize(); break;
    case ControlId::SoundSetup:
      if (parts_.soundDeviceSetup) parts_.soundDeviceSetup();
      break;
    default: return;
  }
  restoreFocus();
}

void OperatorConsole::onCheckBoxClicked(ControlId box) {
  switch (box) {
    case ControlId::DataHandshake:
      toggleSetting(settings_.dataPortRtsCts, box);
      // Port number 0 is left closed. Otherwise the port is reopened after the toggle, so the new
      // handshake value is already stored when it opens.
      if (settings_.dataPort != 0) {
        parts_.ports.CloseDataPort();
        parts_.ports.OpenDataPort();
      }
      break;
    case ControlId::CatPower:
      toggleSetting(settings_.catLinePower, box);
      reopenCatPort();
      break;
    case ControlId::DtrRtsPtt: toggleSetting(settings_.dtrRtsPtt, box); break;
    case ControlId::Trans: toggleSetting(settings_.transMode, box); break;
    case ControlId::UserFont: toggleUserFont(); break;
    case ControlId::AgcOff: toggleAgcOff(); break;
    case ControlId::Agc2: toggleAgc2(); break;
    case ControlId::Pmag:
      toggleSetting(settings_.pmag, box);
      // Runs after the toggle, so the modem gets the new value and not the one before the click.
      parts_.modem.setOptionPmag(settings_.pmag);
      break;
    case ControlId::Squelch:
      toggleSetting(settings_.squelch, box);
      applySquelch();
      break;
    case ControlId::SquelchHigh:
      toggleSetting(settings_.squelchHigh, box);
      applySquelch();
      break;
    case ControlId::BerAutoReset: toggleSetting(settings_.berAutoReset, box); break;
    // configHidden of 1 means the configure area is hidden, and a click asks for the opposite: 1
    // calls setCompact(false), any other value setCompact(true).
    case ControlId::Configure: setCompact(settings_.configHidden != 1); return;
    case ControlId::HexAscii: toggleHexView(); break;
    case ControlId::DisplayOnEom: toggleDisplayOnEom(); break;
    case ControlId::Fifo: toggleSetting(settings_.fifoView, box); break;
    case ControlId::SaveOnEom: toggleSetting(settings_.saveOnEom, box); break;
    case ControlId::EomAlarm: toggleSetting(settings_.eomAlarm, box); break;
    case ControlId::Ron: toggleSetting(settings_.ronMode, box); break;
    case ControlId::InsertTodz: toggleSetting(settings_.insertTodz, box); break;
    case ControlId::AddTodz: toggleSetting(settings_.addTodz, box); break;
    case ControlId::ClearOnSend: toggleSetting(settings_.clearOnSend, box); break;
    case ControlId::SaveOnSend: toggleSetting(settings_.saveOnSend, box); break;
    case ControlId::ViewFile: toggleSetting(settings_.viewFile, box); break;
    case ControlId::DropSingleFile: toggleSetting(settings_.dropSingleFile, box); break;
    case ControlId::MmiCli: toggleSetting(settings_.mmiCli, box); break;
    case ControlId::UpperCase:
      // This state lives in the console object and not in the settings, so it starts off with each
      // new console.
      upperCase_ = !upperCase_;
      view_.setControlChecked(box, upperCase_);
      view_.setUpperCaseInput(upperCase_);
      break;
    case ControlId::DisplayP:
    case ControlId::DisplayE:
    case ControlId::DisplayB: chooseDisplayRings(box); return;  // no focus change
    case ControlId::DisplayK:
      toggleSetting(settings_.displayK, box);
      parts_.modem.setOptionK(settings_.displayK);
      return;
    case ControlId::EightPsk:
      toggleSetting(settings_.eightPskDisplay, box);
      parts_.modem.setOption8psk(settings_.eightPskDisplay);
      break;
    case ControlId::DisplaySmall: toggleSmallDisplay(); return;
    default: return;
  }
  restoreFocus();
}

void OperatorConsole::onSelectorChosen(ControlId selector, std::string_view text) {
  switch (selector) {
    case ControlId::FramingSelector: chooseFraming(text); break;
    case ControlId::CarrierSelector: chooseCarrier(text); break;
    case ControlId::RigSelector: chooseRadioModel(text); break;
    case ControlId::PttSelector: parts_.radio.SelectPttMethod(text); break;
    case ControlId::DataBaudSelector:
      if (auto baud = parseNumber(text)) {
        settings_.dataBaud = *baud;
        parts_.ports.CloseDataPort();
        parts_.ports.OpenDataPort();
      }
      break;
    case ControlId::CatBaudSelector:
      if (auto baud = parseNumber(text)) {
        settings_.catBaud = *baud;
        reopenCatPort();
      }
      break;
    case ControlId::CatFramingSelector: chooseCatFraming(text); break;
    case ControlId::DisplayScaleSelector:
      if (auto scale = parseNumber(text)) settings_.displayScale = *scale;
      return;
    case ControlId::GainSelector: return;  // read and discarded
    default: return;
  }
  restoreFocus();
}

void OperatorConsole::onEditLeft(ControlId edit, std::string_view text) {
  switch (edit) {
    case ControlId::DataPortEdit: switchControlMode(text); break;
    case ControlId::CatPortEdit: leaveCatPortEdit(text); break;
    case ControlId::BerThresholdEdit: leaveBerThresholdEdit(text); break;
    default: return;
  }
  restoreFocus();
}

// Reads a whole number with an optional minus sign and spaces around it: " -5 " gives -5. A plus
// sign, a tab, a decimal point or a space between digits gives nothing.
std::optional<int> OperatorConsole::parseNumber(std::string_view text) {
  std::string digits(text);
  while (!digits.empty() && digits.back() == ' ') digits.pop_back();
  std::size_t start = 0;
  while (start < digits.size() && digits[start] == ' ') ++start;
  digits = digits.substr(start);
  // At most nine characters, the sign included, so the largest value is 999999999 and stoi cannot
  // overflow a 32-bit int.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  std::size_t i = digits[0] == '-' ? 1 : 0;
  // A minus sign alone has no digits, and stoi would throw on it.
  if (i == digits.size()) return std::nullopt;
  for (std::size_t k = i; k < digits.size(); ++k)
    if (digits[k] < '0' || digits[k] > '9') return std::nullopt;
  return std::stoi(digits);
}

// Only 1 counts as on: a stored 1 becomes 0, and any other value, such as 0 or 2, becomes 1. The
// control is set from the stored result, whatever the click did to it.
void OperatorConsole::toggleSetting(int32_t& field, ControlId box) {
  field = field == 1 ? 0 : 1;
  view_.setControlChecked(box, field == 1);
}

// The mode number is checked before the table is read, so a number that is not a valid mode gives
// an empty name instead of a bad lookup.
const char* OperatorConsole::rxModeName() const {
  const int mode = parts_.modem.rxMode();
  return isValidMode(mode) ? modeParams(mode).name : "";
}

const char* OperatorConsole::txModeName() const {
  const int mode = parts_.modem.txMode();
  return isValidMode(mode) ? modeParams(mode).name : "";
}

}  // namespace rqvel

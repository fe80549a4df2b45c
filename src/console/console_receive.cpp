// The receive group: Clear, Copy All, Grab Last, Reset, HEX/ASCII, Display on EOM and the log
// buttons.
#include <ctime>

#include "modem/modem_core.h"
#include "operator_console.h"

namespace rqvel {
namespace {

// One single space counts as empty; two spaces or a bare line end count as a message.
bool isEmptyOrBlank(const std::string& text) { return text.empty() || text == " "; }

// The whole text must match, so a pane holding the indicator plus received text is not taken for
// an idle one.
bool showsDecodingIndicator(const std::string& text) { return text == "DECODING-> -> " || text == "DECODING -> ->"; }

}  // namespace

void OperatorConsole::clearReceivePane() { view_.setPaneText(PaneId::Receive, ""); }

void OperatorConsole::copyAll() {
  const std::string text = view_.paneText(PaneId::Receive);
  // Returning here keeps what the clipboard held before.
  if (isEmptyOrBlank(text)) {
    view_.messageBox("ERROR: No message to Copy ", "Copy All", MessageBoxKind::Warning);
    return;
  }
  view_.setClipboardText(text);
}

// The message goes straight into the transmit pane; the operator's clipboard is left alone.
void OperatorConsole::grabLast() {
  const std::string last = view_.paneText(PaneId::LastMessage);
  if (isEmptyOrBlank(last)) {
    view_.messageBox("ERROR: No message to Grab ", "Grab Last", MessageBoxKind::Warning);
    return;
  }
  fillTransmitPane(last);
}

void OperatorConsole::manualReset() {
  view_.appendEventLine("Manual Modem Reset Request\r\n");
  // Only the indicator is wiped; received text survives a manual reset.
  if (showsDecodingIndicator(view_.paneText(PaneId::Receive))) view_.setPaneText(PaneId::Receive, "");
  parts_.modem.resetReceiver();
}

void OperatorConsole::toggleHexView() {
  // Hex view and Display on EOM exclude each other. The refusal also sets the check box, so that
  // it agrees with the setting whatever the click did to it.
  if (settings_.displayOnEom == 1) {
    settings_.hexView = 0;
    view_.setControlChecked(ControlId::HexAscii, false);
    view_.messageBox("Not allowed when 'Display on EOM' is checked.", "HEX Eng. View", MessageBoxKind::Warning);
    return;
  }
  toggleSetting(settings_.hexView, ControlId::HexAscii);
}

void OperatorConsole::toggleDisplayOnEom() {
  toggleSetting(settings_.displayOnEom, ControlId::DisplayOnEom);
  if (settings_.displayOnEom != 1) return;
  // Switching Display on EOM off again does not bring hex view back.
  settings_.hexView = 0;
  view_.setControlChecked(ControlId::HexAscii, false);
}

void OperatorConsole::viewLog(TrafficLogKind kind) {
  viewTrafficLog(kind, parts_.stationDir, view_, now(), parts_.viewerSettle);
}

}  // namespace rqvel

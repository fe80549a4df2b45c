#include "control_tips.h"

#include <algorithm>
#include <iterator>

namespace rqvel {
namespace {

constexpr std::string_view kSettingsPrefix = "rqvel config: ";

constexpr ControlTip kTips[] = {
    // Header
    {1, "Exit", "Ends rqvel: the audio stops, the radio is unkeyed, the CAT port is closed (SHUTDOWN.DAT runs) and the settings are saved.", ""},
    {1096, "Control mode", "LOCAL: you type and read messages here. REMOTE: a host program drives the modem through the data port.", ""},

    // Receive status
    {1001, "Receive mode", "The data rate and interleaver of the signal being received, as its preamble announced them; NO DCD while there is none.", ""},
    {1047, "Receiver state", "IDLE: hunting for a preamble. PREAMn: counting down the preamble's frames. DATA: receiving data.", ""},
    {1012, "Frequency error", "How far the received signal is from the carrier, measured on the preamble and then on the data (Hz). The waterfall marks it in red.", ""},
    {1108, "Signal-to-noise ratio", "The received signal's strength over the noise, in dB, measured on the preamble and the data.", ""},
    {1111, "Probe failures (bit error count)", "Known symbols received wrongly in this message: a rising count means a poor path. See BER Auto Reset.", ""},
    {1109, "Channel figure", "A figure the receiver reports (hidden).", ""},
    {1112, "Peak preamble SNR", "The best preamble SNR of this reception, kept for the received log (hidden).", ""},

    // Constellation display and its options
    {1135, "Constellation", "The received symbols after the equaliser. Tight clusters on the reference lines mean a clean signal; a ring or a cloud means noise or a wrong mode.", ""},
    {1136, "8-PSK display", "In the BPSK and QPSK modes: shows the raw channel symbols (8-PSK points) instead of the descrambled ones.", "eightPskDisplay"},
    {1141, "Display P", "The equaliser's output (green) and the decided points (red).", "display"},
    {1142, "Display E", "The decided points and the equaliser's output on the known probe symbols (orange), or with K on the data symbols (pale blue); not the green points.", "display"},
    {1143, "Display B", "Both: the equaliser's output in green, and the points of E in orange (or pale blue with K).", "display"},
    {1144, "K", "With E or B: shows the equaliser's output on the data symbols (pale blue) instead of on the probe symbols (orange).", "displayK"},
    {1145, "S (small display)", "In the compact layout: a small constellation beside the receive pane, or a large one instead of it.", "displaySmall"},
    {1137, "Points drawn", "How many of the last 5000 points the constellation shows.", "displayScale"},
    {1138, "Gain", "Kept from the original dialog: the choice has no effect.", ""},

    // Receive options
    {1039, "AGC off", "Turns the receiver's automatic gain control off (checked: agcEnabled=0).", "agcEnabled"},
    {1134, "AGC mode 2", "Switches the automatic gain control between its two modes while it is on (not stored).", ""},
    {1133, "Preamble strength tests (PMAG)", "Adds per-mode strength tests to the preamble search: fewer false preambles on noise.", "pmag"},
    {1123, "Squelch (SQL)", "Makes the preamble search ask for a stronger signal before it reports one: fewer false starts on noise, weak signals missed.", "squelch"},
    {1125, "Squelch high or low (HI/LO)", "With SQL: checked asks for a still stronger signal (high), unchecked the low level.", "squelchHigh"},
    {1114, "BER Auto Reset", "Resets the receiver when the probe failures of a message reach the BER THRESHOLD.", "berAutoReset"},
    {1107, "Configure", "Shows the Configure group; unchecked gives its room to the receive area (the compact layout).", "configHidden"},
    {1011, "Reset", "Resets the receiver by hand: it drops what it is receiving and hunts for a preamble again.", ""},
    {2150, "Waterfall", "Shows the waterfall and spectrum of the receive audio; unchecked, the window is shorter by its band (kept with the window's placement, not in the settings).", ""},
    {2151, "Waterfall and spectrum", "The receive audio from 0 Hz (left) to 4 kHz (right), newest at the top. Dashed yellow: the carrier; red: where the signal found is (carrier plus frequency error).", ""},

    // Receive pane commands
    {1000, "Receive pane", "The text of received messages.", ""},
    {1007, "Clear", "Empties the receive pane.", ""},
    {1059, "Copy All", "Copies the whole receive pane to the clipboard.", ""},
    {1061, "Grab Last", "Puts the last message received into the transmit pane, to send it on.", ""},
    {1037, "HEX/ASCII", "Also writes every received byte as two hex digits into the event pane.", "hexView"},
    {1038, "Display on EOM", "Shows a message only once it is complete (at its end-of-message pattern), with an activity indicator meanwhile.", "displayOnEom"},
    {1049, "FIFO", "Puts the newest message at the top of the receive pane.", "fifoView"},
    {1050, "Save on EOM", "Writes each complete received message to today's received log (dalog/).", "saveOnEom"},
    {1102, "EOM Alarm", "With Display on EOM: sounds three tones when a message is complete.", "eomAlarm"},
    {1079, "Reset on NUL (RoN)", "A received NUL byte ends the message, as the end-of-message pattern does.", "ronMode"},
    {1104, ".da LOG", "Opens today's received log in the desktop's text viewer.", ""},
    {1106, ".ow LOG", "Opens today's sent log in the desktop's text viewer.", ""},

    // Configure group
    {1073, "Framing mode", "How messages are framed on the air and delivered: ASYNC_EOM (characters with an end-of-message pattern), SYNC_EOM (bytes with the pattern), SYNC_NOE (bytes without it).", "framingMode"},
    {1072, "Modem", "The waveform: MS110A serial tone (the only one).", ""},
    {1040, "PSK carrier (Hz)", "The audio frequency of the signal, sent and received: 1800, 1650 or 1500 Hz.", "carrierHz"},
    {1055, "PC Sound Device Setup (PCSDM)", "Chooses the sound input and output and the transmit level (MOD 30..90%).", "inputDeviceName, outputDeviceName, txLevelPercent"},
    {1127, "RX/TX", "Kept from the original dialog: no function.", ""},
    {1122, "TCP/IP", "Kept from the original dialog: no function (see --host-tcp for a TCP host port).", ""},
    {1120, "STATUS", "Kept from the original dialog: no function.", ""},
    {1121, "CT/PT", "Kept from the original dialog: no function.", ""},
    {1064, "Radio model", "The radio on the CAT port: how it is keyed and set up, from the built-in table, the VEL-RADIO macros or Hamlib.", "radioModel"},
    {1081, "Push-to-talk method", "How the radio is keyed: CAT ONLY (a CAT command), CAT&RS232 (both), RS232 (a serial line, see DTR/RTS), EXTERNAL (a VOX or interface keys it), HAMLIB.", "pttMethod"},
    {1074, "Transparent mode (TRANS)", "A host's messages go out as they are (SYNC_EOM framing) and received bytes reach the host unchanged.", "transMode"},
    {1067, "Data port", "The serial port number of the host program (PORTS.DAT maps numbers to devices); 0 for none. An open data port puts the modem under remote control.", "dataPort"},
    {1065, "Data port speed", "The data port's baud rate.", "dataBaud"},
    {1113, "Hardware handshake (HS)", "RTS/CTS flow control on the data port.", "dataPortRtsCts"},
    {1033, "CAT port", "The serial port number of the radio's CAT control (PORTS.DAT maps numbers to devices); 0 for none.", "catPort"},
    {1034, "CAT port speed", "The CAT port's baud rate.", "catBaud"},
    {1080, "CAT port framing", "Data bits, parity and stop bits of the CAT port.", "catFraming"},
    {1035, "CAT line power (PWR)", "Holds the CAT port line that does not key the radio on, to power an interface from it.", "catLinePower"},
    {1031, "DTR or RTS keying (DTR/RTS [PTT])", "Which CAT port line keys the radio when the push-to-talk method uses a serial line: checked DTR, unchecked RTS.", "dtrRtsPtt"},
    {1115, "BER threshold", "The probe failure count at which BER Auto Reset resets the receiver (100..5000).", "berThreshold"},
    {1032, "User font", "Uses the font chosen with FONTS in the panes instead of the built-in one.", "userFont"},
    {1099, "Fonts", "Chooses the panes' font (with User).", ""},
    {1100, "Font size", "Switches the panes' built-in font between 8 and 12 points.", "smallFont"},

    // Transmit group
    {1002, "Transmit mode", "The data rate and interleaver messages are sent with.", "dataRateMode"},
    {1006, "Faster (Inc)", "The next faster transmit mode.", "dataRateMode"},
    {1009, "Slower (Dec)", "The next slower transmit mode.", "dataRateMode"},
    {1010, "Other interleaver (Int)", "The same data rate with the other (short or long) interleaver.", "dataRateMode"},
    {1013, "Transmit status", "IDLE, TRANSMIT, or BUFFERING while a host's message is being collected.", ""},
    {1058, "Insert time (Insert TODz)", "Puts the UTC time in front of each message sent.", "insertTodz"},
    {1048, "Add time (Add TODz)", "Puts the UTC time after each message sent.", "addTodz"},
    {1063, "Upper Case", "Turns letters typed into the transmit pane into capitals (not stored).", ""},
    {1005, "Clear", "Empties the transmit pane (while a host's message is buffering: discards it).", ""},
    {1071, "Kill", "Stops the transmission: the radio is unkeyed and what is still queued is dropped.", ""},
    {1053, "Save on Send", "Writes each message sent to today's sent log (owlog/).", "saveOnSend"},
    {1054, "Clear on Send", "Empties the transmit pane once its message is sent.", "clearOnSend"},
    {1014, "Duplex", "Receives while transmitting (hidden).", "duplex"},
    {1004, "Send", "Sends the transmit pane.", ""},
    {1056, "Send highlighted (Send HL)", "Sends only the highlighted part of the transmit pane.", ""},
    {1097, "Send File", "Sends a text file chosen from FILES/.", ""},
    {1098, "View File", "A chosen or dropped file is loaded into the transmit pane instead of being sent at once.", "viewFile"},
    {1101, "One dropped file (x1)", "Of several files dropped on the window, sends only the first.", "dropSingleFile"},
    {1105, "Ruler", "Column marks over the transmit pane. Right-click: the mark at column 69; double-click: hide (double-click the pane to show).", "rulerVisible, rulerMark69"},
    {1003, "Transmit pane", "The message to send. Enter starts a new line.", ""},
    {1126, "Event pane", "Time-stamped events: preambles found, modes, SNR, transmissions, commands from a host.", "eventPaneShown"},
    {1119, "MMI command line (MMI CLI)", "Makes the command box run MMI commands (RADCMD, MACRO, ...) instead of sending its line as a message.", "mmiCli"},
    {1018, "Command box", "One line: an MMI command with MMI CLI, otherwise a message sent at Enter. Double-click empties it.", ""},
    {1051, "Repeat", "Puts the last command box line back into the box (nothing is run or sent until Enter).", ""},
    {1070, "ReSend", "Puts the last file or host message sent back into the transmit pane (sent by Send).", ""},
    {1117, "On-screen keyboard", "Starts the on-screen keyboard (onboard), and at every start from then on.", "touchKeyboardAtStart"},
    {1118, "Macro", "Runs an MMI macro file chosen from MACRO/.", ""},
};

}  // namespace

const ControlTip* findControlTip(int id) {
  auto it = std::find_if(std::begin(kTips), std::end(kTips), [id](const ControlTip& t) { return t.id == id; });
  return it == std::end(kTips) ? nullptr : &*it;
}

std::string controlTipText(const ControlTip& tip) {
  std::string text = std::string(tip.name) + "\n" + std::string(tip.does);
  if (!tip.settings.empty()) text += "\n" + std::string(kSettingsPrefix) + std::string(tip.settings);
  return text;
}

std::vector<std::string> settingsNamedBy(std::string_view tipText) {
  std::vector<std::string> names;
  const auto at = tipText.rfind(kSettingsPrefix);
  if (at == std::string_view::npos) return names;
  std::string_view rest = tipText.substr(at + kSettingsPrefix.size());
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    names.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  return names;
}

}  // namespace rqvel

// Carrying out what the host sent: a command with its reply, or a message to transmit.
#include <filesystem>
#include <string>
#include <thread>

#include "common/file_to_send.h"
#include "modem/modem_core.h"
#include "received_data_delivery.h"
#include "remote_control.h"
#include "station_ports.h"

namespace rqvel {
namespace {

// An absolute path, or one that climbs with "..", may lead out of the station folder.
bool mayLeaveStationFolder(const std::filesystem::path& path) {
  if (path.is_absolute()) return true;
  for (const std::filesystem::path& part : path)
    if (part == "..") return true;
  return false;
}

// The search resumes where the part was cut out, so a match formed across the cut can remain:
// removing "ab" from "aabb" leaves "ab". The part must not be empty, or find would match at the
// same place forever.
void removeAll(std::string& text, std::string_view part) {
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

}  // namespace

void RemoteControl::process(const std::string& input) {
  if (const RemoteCommand* command = findRemoteCommand(input)) {
    execute(*command, input);
    return;
  }
  if (hasCommandMarker(input)) {
    errorReply(rqvel::errorReply(input));
    return;
  }
  view_.appendEventLine("Sending buffered message.\r\n");
  transmitMessage(input);
}

void RemoteControl::execute(const RemoteCommand& command, const std::string& input) {
  ModemCore& modem = parts_.modem;
  switch (command.action) {
    case RemoteAction::SetDataRate: setDataRate(command.value); break;
    case RemoteAction::QueryDataRate: query(command, dataRateCode(settings_.dataRateMode)); break;
    case RemoteAction::SetFraming: setFraming(command.value); break;
    case RemoteAction::QueryFraming: query(command, framingReplyName(settings_.framingMode)); break;
    case RemoteAction::SetCarrier: setCarrier(command.value); break;
    case RemoteAction::QueryCarrier: query(command, std::to_string(settings_.carrierHz)); break;
    case RemoteAction::ResetModem: parts_.delivery.fullReceiveReset(); break;
    case RemoteAction::ExitModem:
      // Nothing is answered: the station is gone.
      parts_.exitStation();
      return;
    case RemoteAction::SetAlarm: setFlag(settings_.eomAlarm, ControlId::EomAlarm, command.value); break;
    case RemoteAction::QueryAlarm: query(command, enabledText(settings_.eomAlarm)); break;
    case RemoteAction::SetRon: setFlag(settings_.ronMode, ControlId::Ron, command.value); break;
    case RemoteAction::QueryRon: query(command, enabledText(settings_.ronMode)); break;
    case RemoteAction::SetTrans: setFlag(settings_.transMode, ControlId::Trans, command.value); break;
    case RemoteAction::QueryTrans: query(command, enabledText(settings_.transMode)); break;
    case RemoteAction::KillTransmit:
      if (KillTransmit()) reply(std::string(command.text) + "\r\n");
      else reply(std::string(kKillRefusedReply));
      break;
    case RemoteAction::QueryTx:
      query(command, view_.statusField(StatusFieldId::Status) == kStatusTransmit ? "TX" : "RX");
      break;
    case RemoteAction::QueryModemState: query(command, modem.getStatusText()); break;
    case RemoteAction::QueryRxDataRate: query(command, modem.getRxModeName()); break;
    case RemoteAction::MmiCommand: runMmi(input); break;
    case RemoteAction::QueryVersion: query(command, kVersionText); break;
    case RemoteAction::SendFile: sendFile(input); return;
    case RemoteAction::Error: errorReply(rqvel::errorReply(input)); return;
  }
  finishCommand();
}

// Echoes the table's text, not the host's input, so extra characters after the command are not
// returned: "<<CMD:TX?>>" is answered with "<<CMD:TX?>>RX" and CR LF.
void RemoteControl::query(const RemoteCommand& command, std::string_view value) {
  std::string text(command.text);
  text += value;
  text += "\r\n";
  reply(text);
}

void RemoteControl::setDataRate(int mode) {
  ModemCore& modem = parts_.modem;
  modem.setTxMode(static_cast<DataRateMode>(mode));
  settings_.dataRateMode = mode;
  // The name is read back from the modem, so this must follow setTxMode.
  view_.setStatusField(StatusFieldId::TxMode, modem.getTxModeName());
  view_.repaint();
}

void RemoteControl::setFraming(int framing) {
  settings_.framingMode = framing;
  // Messages take their framing from the delivery, so storing the setting alone would not change
  // how the next one is sent.
  parts_.delivery.setFramingMode(static_cast<FramingMode>(framing));
  view_.setControlText(ControlId::FramingSelector, framingReplyName(framing));
}

void RemoteControl::setCarrier(int hz) {
  settings_.carrierHz = hz;
  parts_.modem.setCarrierFrequency(hz);
  view_.setControlText(ControlId::CarrierSelector, std::to_string(hz));
}

void RemoteControl::setFlag(int32_t& field, ControlId box, int value) {
  field = value;
  // Only 1 checks the box, the same test enabledText uses for the query reply.
  view_.setControlChecked(box, value == 1);
}

void RemoteControl::runMmi(const std::string& input) {
  std::string line = input;
  removeAll(line, kMmiCommand);
  parts_.runMmiLine(line);
}

void RemoteControl::sendFile(const std::string& input) {
  const std::size_t end = input.find(kSendFileTerminator);
  if (end == std::string::npos) {
    errorReply("<<CMD:ERROR: SEND FILE TERMINATOR ERROR>>" + input + "\r\n");
    return;
  }
  std::string path = input.substr(0, end);
  removeAll(path, kSendFileCommand);
  // A program on another machine sends only what the station folder holds.
  if (parts_.ports.hostIsRemote() && mayLeaveStationFolder(path)) {
    view_.appendEventLine("SEND FILE refused: a host program on another machine may name only files inside the "
                          "station folder (no absolute path, no \"..\"): " + path + "\r\n");
    errorReply("<<CMD:ERROR: FILE NOT FOUND>>" + path + "\r\n");
    return;
  }
  pause(parts_.timings.sendFileWait);
  std::string bytes;
  switch (readFileToSend(parts_.stationDir / path, bytes)) {
    case FileReadResult::NotFound: errorReply("<<CMD:ERROR: FILE NOT FOUND>>" + path + "\r\n"); return;
    case FileReadResult::TooLarge: errorReply("<<CMD:ERROR: FILE TOO LARGE>>" + path + "\r\n"); return;
    case FileReadResult::Read: break;
  }
  if (bytes.empty()) {
    finishCommand();  // nothing to send: no transmission will lower DTR
    return;
  }
  // In transparent mode a file goes out as it is, in SYNC_EOM; otherwise framed as a message.
  transmitOrQueue({.framing = settings_.transMode == 1 ? SYNC_EOM : parts_.delivery.framingMode(),
                   .transparent = false,
                   .bytes = std::vector<uint8_t>(bytes.begin(), bytes.end()),
                   .notStarted = {}});
}

void RemoteControl::transmitMessage(const std::string& bytes) {
  transmitOrQueue({.framing = parts_.delivery.framingMode(),
                   .transparent = settings_.transMode == 1,
                   .bytes = std::vector<uint8_t>(bytes.begin(), bytes.end()),
                   .notStarted = {}});
}

}  // namespace rqvel

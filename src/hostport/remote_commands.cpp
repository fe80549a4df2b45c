#include "remote_commands.h"

#include <algorithm>
#include <array>

namespace rqvel {
namespace {

using A = RemoteAction;

// Order matters: the first row that begins the input wins, so every error prefix comes after
// the commands it covers and "<<CMD:" alone comes last.
constexpr std::array kCommands = {
    RemoteCommand{"<<CMD:DATA RATE>>4800U", A::SetDataRate, 13},
    RemoteCommand{"<<CMD:DATA RATE>>2400L", A::SetDataRate, 11},
    RemoteCommand{"<<CMD:DATA RATE>>1200L", A::SetDataRate, 9},
    RemoteCommand{"<<CMD:DATA RATE>>600L", A::SetDataRate, 7},
    RemoteCommand{"<<CMD:DATA RATE>>300L", A::SetDataRate, 5},
    RemoteCommand{"<<CMD:DATA RATE>>150L", A::SetDataRate, 3},
    RemoteCommand{"<<CMD:DATA RATE>>75L", A::SetDataRate, 1},
    RemoteCommand{"<<CMD:DATA RATE>>2400v", A::SetDataRate, 12},
    RemoteCommand{"<<CMD:DATA RATE>>2400S", A::SetDataRate, 10},
    RemoteCommand{"<<CMD:DATA RATE>>1200S", A::SetDataRate, 8},
    RemoteCommand{"<<CMD:DATA RATE>>600S", A::SetDataRate, 6},
    RemoteCommand{"<<CMD:DATA RATE>>300S", A::SetDataRate, 4},
    RemoteCommand{"<<CMD:DATA RATE>>150S", A::SetDataRate, 2},
    RemoteCommand{"<<CMD:DATA RATE>>75S", A::SetDataRate, 0},
    RemoteCommand{"<<CMD:DATA RATE?>>", A::QueryDataRate},
    RemoteCommand{"<<CMD:DATA", A::Error},
    RemoteCommand{"<<CMD:MODE SYNC_NOE>>", A::SetFraming, 0},
    RemoteCommand{"<<CMD:MODE SYNC_EOM>>", A::SetFraming, 1},
    RemoteCommand{"<<CMD:MODE ASYNC_EOM>>", A::SetFraming, 2},
    RemoteCommand{"<<CMD:MODE?>>", A::QueryFraming},
    RemoteCommand{"<<CMD:MODE", A::Error},
    RemoteCommand{"<<CMD:PSK CAR 1800>>", A::SetCarrier, 1800},
    RemoteCommand{"<<CMD:PSK CAR 1650>>", A::SetCarrier, 1650},
    RemoteCommand{"<<CMD:PSK CAR 1500>>", A::SetCarrier, 1500},
    RemoteCommand{"<<CMD:PSK CAR?>>", A::QueryCarrier},
    RemoteCommand{"<<CMD:PSK", A::Error},
    RemoteCommand{"<<CMD:RESET MDM>>", A::ResetModem},
    RemoteCommand{"<<CMD:RESET", A::Error},
    RemoteCommand{"<<CMD:EXIT MDM>>", A::ExitModem},
    RemoteCommand{"<<CMD:EXIT", A::Error},
    RemoteCommand{"<<CMD:ALARM ENABLE>>", A::SetAlarm, 1},
    RemoteCommand{"<<CMD:ALARM DISABLE>>", A::SetAlarm, 0},
    RemoteCommand{"<<CMD:ALARM?>>", A::QueryAlarm},
    RemoteCommand{"<<CMD:ALARM", A::Error},
    RemoteCommand{"<<CMD:RON ENABLE>>", A::SetRon, 1},
    RemoteCommand{"<<CMD:RON DISABLE>>", A::SetRon, 0},
    RemoteCommand{"<<CMD:RON?>>", A::QueryRon},
    RemoteCommand{"<<CMD:RON", A::Error},
    RemoteCommand{"<<CMD:TRANS ENABLE>>", A::SetTrans, 1},
    RemoteCommand{"<<CMD:TRANS DISABLE>>", A::SetTrans, 0},
    RemoteCommand{"<<CMD:TRANS?>>", A::QueryTrans},
    RemoteCommand{"<<CMD:TRANS", A::Error},
    RemoteCommand{"<<CMD:KILLTX>>", A::KillTransmit},
    RemoteCommand{"<<CMD:TX?>>", A::QueryTx},
    RemoteCommand{"<<CMD:TX", A::Error},
    RemoteCommand{"<<CMD:MDM STATE?>>", A::QueryModemState},
    RemoteCommand{"<<CMD:MDM", A::Error},
    RemoteCommand{"<<CMD:RXDATARATE?>>", A::QueryRxDataRate},
    RemoteCommand{"<<CMD:RX", A::Error},
    RemoteCommand{"<<CMD:MMI CMD>>", A::MmiCommand},
    RemoteCommand{"<<CMD:VER?>>", A::QueryVersion},
    RemoteCommand{"<<CMD:SEND FILE>>", A::SendFile},
    RemoteCommand{"<<CMD:", A::Error},
};

// Indexed by the same numbers the DATA RATE rows carry, so the two must change together: "4800U"
// sets 13 and entry 13 reads "4800U". The last two entries, 14 and 15, have no row that sets them.
constexpr std::array<std::string_view, 16> kDataRateCodes = {
    "75S", "75L", "150S", "150L", "300S", "300L", "600S", "600L",
    "1200S", "1200L", "2400S", "2400L", "2400V", "4800U", "MQUERYS", "MQUERYL"};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::span<const RemoteCommand> remoteCommandTable() { return kCommands; }

// An input shorter than a row's text is clipped by substr and simply compares unequal, so an empty
// input gives null. "<<CMD:TX?>>" followed by CR LF matches the query row, while "<<CMD:TXX" falls
// through to the error row "<<CMD:TX".
const RemoteCommand* findRemoteCommand(std::string_view input) {
  for (const RemoteCommand& command : kCommands)
    if (input.substr(0, command.text.size()) == command.text) return &command;
  return nullptr;
}

bool beginsLikeCommand(std::string_view input) {
  return !input.empty() && input.size() < kCommandPrefix.size() && kCommandPrefix.substr(0, input.size()) == input;
}

bool remoteCommandComplete(std::string_view input) {
  const std::size_t close = input.find(">>", kCommandPrefix.size());
  if (close == std::string_view::npos) return false;
  const std::string_view head = input.substr(0, close + 2);
  const std::string_view tail = input.substr(close + 2);
  if (head == kMmiCommand) return tail.find_first_of("\r\n") != std::string_view::npos;
  if (head == kSendFileCommand)
    return contains(tail, kSendFileTerminator) || tail.find_first_of("\r\n") != std::string_view::npos;
  // "<<CMD:DATA RATE>>24" waits for the rest of a rate's code.
  for (const RemoteCommand& command : kCommands)
    if (command.action != A::Error && command.text.size() > input.size() && command.text.starts_with(input))
      return false;
  return true;
}

// Stricter by the colon: "<<CMDX" stops the collecting as a marker, yet is then transmitted as an
// ordinary message.
bool hasCommandMarker(std::string_view text) {
  return contains(text, "<>") || contains(text, ">>") || contains(text, kCommandPrefix);
}

std::size_t remoteCommandLength(std::string_view input) {
  const std::size_t close = input.find(">>", kCommandPrefix.size());
  if (close == std::string_view::npos) return input.size();
  const std::string_view head = input.substr(0, close + 2);
  std::size_t end = head.size();
  if (head == kMmiCommand) {
    end = std::min(input.size(), input.find_first_of("\r\n", end));
  } else if (head == kSendFileCommand) {
    const std::size_t terminator = input.find(kSendFileTerminator, end);
    end = terminator != std::string_view::npos ? terminator + kSendFileTerminator.size()
                                                : std::min(input.size(), input.find_first_of("\r\n", end));
  } else if (const RemoteCommand* command = findRemoteCommand(input); command && command->action != A::Error) {
    end = command->text.size();
  }
  if (end < input.size() && input[end] == '\r') ++end;
  if (end < input.size() && input[end] == '\n') ++end;
  return end;
}

// Both bounds are checked before indexing; -1 or 16 gives an empty view, and the query reply then
// carries no value.
std::string_view dataRateCode(int mode) {
  return mode >= 0 && mode < static_cast<int>(kDataRateCodes.size()) ? kDataRateCodes[mode] : std::string_view();
}

// The numbers match the values in the MODE rows, and the same names also label the framing
// selector.
std::string_view framingReplyName(int framing) {
  switch (framing) {
    case 0: return "SYNC_NOE";
    case 1: return "SYNC_EOM";
    case 2: return "ASYNC_EOM";
    default: return {};
  }
}

// Any value but 1 reads as disabled, 2 as well as 0.
std::string_view enabledText(int flag) { return flag == 1 ? "ENABLED" : "DISABLE"; }

// Only builds the text, with the input echoed whole: "<<CMD:FOO>>" becomes
// "<<CMD:ERROR>><<CMD:FOO>>" and CR LF. Sending it is left to the caller.
std::string errorReply(std::string_view input) {
  std::string reply(kErrorReplyPrefix);
  reply += input;
  reply += "\r\n";
  return reply;
}

}  // namespace rqvel

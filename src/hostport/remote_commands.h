// The host's in-band commands: the table of command texts in their order of recognition, the
// markers that tell commands from message bytes, and the texts of the query replies.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace rqvel {

inline constexpr std::string_view kCommandPrefix = "<<CMD:";
inline constexpr std::string_view kErrorReplyPrefix = "<<CMD:ERROR>>";
inline constexpr std::string_view kBufferErrorReply = "<<BUFFER ERROR: MESSAGE TOO LARGE>>\r\n";
// A message the station cannot send now (its radio cannot be keyed, no sound to play it on),
// followed by the reason and CR LF.
inline constexpr std::string_view kTransmitRefusedReply = "<<CMD:ERROR: TRANSMIT REFUSED>>";
// Message bytes that came right behind a command, with no pause between: not transmitted;
// followed by those bytes and CR LF.
inline constexpr std::string_view kDataAfterCommandReply = "<<CMD:ERROR: DATA AFTER COMMAND NOT SENT>>";
// KILLTX with nothing to stop while a reception runs.
inline constexpr std::string_view kKillRefusedReply =
    "<<CMD:ERROR: KILL REFUSED>>nothing is being transmitted, and a reception is under way\r\n";
inline constexpr std::string_view kSendFileCommand = "<<CMD:SEND FILE>>";
inline constexpr std::string_view kMmiCommand = "<<CMD:MMI CMD>>";
inline constexpr std::string_view kSendFileTerminator = "<>";
inline constexpr std::string_view kVersionText = "v200b1000tb1001";

enum class RemoteAction {
  SetDataRate,      // value: the DataRateMode
  QueryDataRate,
  SetFraming,       // value: the FramingMode
  QueryFraming,
  SetCarrier,       // value: Hz
  QueryCarrier,
  ResetModem,
  ExitModem,
  SetAlarm,         // value: 0 or 1
  QueryAlarm,
  SetRon,
  QueryRon,
  SetTrans,
  QueryTrans,
  KillTransmit,
  QueryTx,
  QueryModemState,
  QueryRxDataRate,
  MmiCommand,
  QueryVersion,
  SendFile,
  Error,            // a known prefix with an unknown rest, or "<<CMD:" alone
};

struct RemoteCommand {
  std::string_view text;
  RemoteAction action;
  int value = 0;
};

// Every row, in the order of recognition.
std::span<const RemoteCommand> remoteCommandTable();

// The first row whose text begins the input (case-sensitive; whatever follows is not part of it),
// or null when the input does not begin with "<<CMD:".
const RemoteCommand* findRemoteCommand(std::string_view input);

// Whether the input could still turn into "<<CMD:": it is a beginning of it ("<", "<<CM").
bool beginsLikeCommand(std::string_view input);
// Whether an input that begins with "<<CMD:" is a whole command: its ">>" has come, and with it
// whatever the command takes after it (a data rate's code, an MMI line up to its line end, a
// file name up to "<>" or a line end).
bool remoteCommandComplete(std::string_view input);
// The length of the whole command at the start of a complete input, its line end included:
// what follows it there is the host's next input.
std::size_t remoteCommandLength(std::string_view input);
// When the collected input is processed: "<>", ">>" or "<<CMD:".
bool hasCommandMarker(std::string_view text);

// "75S" .. "4800U", "MQUERYS", "MQUERYL"; empty for other values.
std::string_view dataRateCode(int mode);
// "SYNC_NOE", "SYNC_EOM", "ASYNC_EOM" for 0, 1, 2; empty otherwise.
std::string_view framingReplyName(int framing);
// "ENABLED" for 1, "DISABLE" otherwise.
std::string_view enabledText(int flag);

// The error reply for an input: "<<CMD:ERROR>>" + input + CR LF.
std::string errorReply(std::string_view input);

}  // namespace rqvel

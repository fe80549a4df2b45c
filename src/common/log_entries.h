// Complete traffic-log entries: what the transmit commands and the received-data path write
// between a log's opening and closing banners.
#pragma once

#include <string>
#include <string_view>

#include "traffic_log.h"

namespace rqvel {

// "SYNC_EOM" for 1, "SYNC" for 0, "ASYNC_EOM" for 2, empty otherwise.
std::string_view framingNameForLog(int framingMode);

// Message bodies are logged with their CR LF pairs as single LFs (the file stores LF as CR LF).
std::string crlfToLf(std::string_view text);

enum class SentKind { Message, Highlighted, File };

// One outgoing entry; filePath is logged for SentKind::File only. Nothing happens while
// "Save on Send" is off.
void logSentMessage(TrafficLog& log, int framingMode, std::string_view txModeName, SentKind kind,
                    std::string_view text, std::string_view filePath = {});

// Texts of the receive status fields at the end of the message.
struct ReceivedLogFields {
  std::string rxRate;     // the receive MODE field, "NO DCD" when no carrier was detected
  std::string peakSnr;    // the hidden peak-SNR field
  std::string freqError;  // the FER field, empty when none
};

// One received entry; an empty message is not logged.
void logReceivedMessage(TrafficLog& log, int framingMode, const ReceivedLogFields& fields, std::string_view text);

}  // namespace rqvel

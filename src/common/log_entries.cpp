#include "log_entries.h"

namespace rqvel {
namespace {

constexpr std::string_view kBanner = "============================================================";

struct SentMarkers {
  std::string_view starts;
  std::string_view ends;
};

SentMarkers markersOf(SentKind kind) {
  switch (kind) {
    case SentKind::Highlighted:
      return {"\r\n\r\n***Sent Highlighted Message Starts Here:\r\n\r\n",
              "\r\n\r\n***Sent Highlighted Message Ends Here:\r\n\r\n"};
    case SentKind::File:
      return {"\r\n\r\n***Sent File Contents As Message Starts Here:\r\n\r\n",
              "\r\n\r\n***Sent File Contents As Message Ends Here:\r\n\r\n"};
    case SentKind::Message:
      break;
  }
  return {"\r\n\r\n***Sent Message Starts Here:\r\n\r\n", "\r\n\r\n***Sent Message Ends Here:\r\n\r\n"};
}

}  // namespace

std::string_view framingNameForLog(int framingMode) {
  switch (framingMode) {
    case 0: return "SYNC";
    case 1: return "SYNC_EOM";
    case 2: return "ASYNC_EOM";
    default: return "";
  }
}

std::string crlfToLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

void logSentMessage(TrafficLog& log, int framingMode, std::string_view txModeName, SentKind kind,
                    std::string_view text, std::string_view filePath) {
  log.open();
  std::string header = "\r\nTransmitted using Mode: ";
  header += framingNameForLog(framingMode);
  header += "\r\n\r\nTransmitted using: ";
  header += txModeName;
  header += "\r\n";
  log.write(header);
  if (kind == SentKind::File) {
    log.write("\r\n\r\n***Sent File: ");
    log.write(filePath);
  }
  const SentMarkers markers = markersOf(kind);
  log.write(markers.starts);
  log.write(crlfToLf(text));
  log.write(markers.ends);
  log.close();
}

void logReceivedMessage(TrafficLog& log, int framingMode, const ReceivedLogFields& fields, std::string_view text) {
  if (text.empty()) return;
  log.open();
  if (fields.rxRate != "NO DCD") {
    std::string details(kBanner);
    details += "\r\nReceived using Mode: ";
    details += framingNameForLog(framingMode);
    details += "\r\n\r\nReceived at Data Rate: " + fields.rxRate + "\r\n";
    details += "\r\nReceived Peak Preamble SNR: " + fields.peakSnr + "db\r\n";
    log.write(details);
  }
  if (!fields.freqError.empty()) log.write("\r\nReceived at Freq. Error: " + fields.freqError + "\r\n");
  log.write("\r\n\r\n***Received Message Starts Here:\r\n\r\n");
  log.write(crlfToLf(text));
  log.write("\r\n\r\n***Received Message Ends Here:\r\n\r\n");
  log.close();
}

}  // namespace rqvel

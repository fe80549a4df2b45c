#include "api_json.h"

#include <boost/beast/core/detail/base64.hpp>
#include <type_traits>

#include "modem/mode_table.h"

namespace rqvel {
namespace {

namespace base64 = boost::beast::detail::base64;
using nlohmann::json;

bool printable(std::string_view bytes) {
  for (unsigned char c : bytes)
    if ((c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c >= 0x7F) return false;
  return true;
}

const char* stateName(StoredMessage::State state) {
  switch (state) {
    case StoredMessage::State::Complete: return "complete";
    case StoredMessage::State::Damaged: return "damaged";
    case StoredMessage::State::CutShort: return "cut_short";
    case StoredMessage::State::Queued: return "queued";
    case StoredMessage::State::Sending: return "sending";
    case StoredMessage::State::Sent: return "sent";
    case StoredMessage::State::Killed: return "killed";
  }
  return "";
}

const char* noticeKind(MessageBoxKind kind) {
  switch (kind) {
    case MessageBoxKind::Plain: return "plain";
    case MessageBoxKind::Information: return "information";
    case MessageBoxKind::Warning: return "warning";
    case MessageBoxKind::Error: return "error";
  }
  return "plain";
}

json typed(const char* type) { return json{{"type", type}, {"time", isoUtcNow()}}; }

json paneJson(const PaneChanged& e) {
  if (e.pane != PaneId::Event) return nullptr;
  json j = typed("event");
  j["text"] = e.text;
  return j;
}

}  // namespace

std::string isoUtc(std::time_t time) {
  std::tm tm{};
  gmtime_r(&time, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::string isoUtcNow() { return isoUtc(std::time(nullptr)); }

std::string base64Encode(std::string_view bytes) {
  std::string out(base64::encoded_size(bytes.size()), '\0');
  out.resize(base64::encode(out.data(), bytes.data(), bytes.size()));
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(base64::decoded_size(text.size()), '\0');
  const auto [written, read] = base64::decode(out.data(), text.data(), text.size());
  if (read != text.size()) return std::nullopt;
  out.resize(written);
  return out;
}

const char* statusFieldKey(StatusFieldId field) {
  switch (field) {
    case StatusFieldId::ControlMode: return "control_mode";
    case StatusFieldId::RxMode: return "rx_mode";
    case StatusFieldId::State: return "state";
    case StatusFieldId::FreqError: return "frequency_error";
    case StatusFieldId::Snr: return "snr";
    case StatusFieldId::Ber: return "ber";
    case StatusFieldId::PeakSnr: return "peak_snr";
    case StatusFieldId::Cim: return "cim";
    case StatusFieldId::TxMode: return "tx_mode";
    case StatusFieldId::Status: return "status";
  }
  return "unknown";
}

const char* framingName(FramingMode framing) {
  switch (framing) {
    case SYNC_NOE: return "SYNC_NOE";
    case SYNC_EOM: return "SYNC_EOM";
    case ASYNC_EOM: return "ASYNC_EOM";
    case FS1052_BRD: return "FS1052_BRD";
  }
  return "SYNC_EOM";
}

std::optional<FramingMode> framingFromName(std::string_view name) {
  for (FramingMode f : {SYNC_NOE, SYNC_EOM, ASYNC_EOM, FS1052_BRD})
    if (name == framingName(f)) return f;
  return std::nullopt;
}

json modeJson(std::string_view name) {
  for (int m = 0; m <= 15; ++m) {
    const ModeParams& p = modeParams(static_cast<DataRateMode>(m));
    if (name == p.name) return json{{"code", p.code}, {"name", p.name}};
  }
  return nullptr;
}

json messageJson(const StoredMessage& m) {
  json j{{"id", m.id},
         {"time", isoUtc(m.utc)},
         {"direction", m.direction == StoredMessage::Direction::Received ? "received" : "sent"},
         {"mode", modeJson(m.mode)},
         {"framing", framingName(m.framing)},
         {"length", m.bytes.size()},
         {"state", stateName(m.state)},
         {"data_base64", base64Encode(m.bytes)}};
  if (printable(m.bytes)) j["text"] = m.bytes;
  if (m.direction == StoredMessage::Direction::Received) {
    char* end = nullptr;
    const double snr = std::strtod(m.snr.c_str(), &end);
    j["snr_db"] = end == m.snr.c_str() ? json(nullptr) : json(snr);
  }
  return j;
}

json eventJson(const StationEvent& event) {
  return std::visit(
      [](const auto& e) -> json {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, PaneChanged>) {
          return paneJson(e);
        } else if constexpr (std::is_same_v<T, StatusFieldChanged>) {
          json j = typed("status");
          j["field"] = statusFieldKey(e.field);
          j["text"] = e.text;
          return j;
        } else if constexpr (std::is_same_v<T, TransmitStateChanged>) {
          json j = typed("transmit");
          j["on"] = e.on;
          return j;
        } else if constexpr (std::is_same_v<T, PttChanged>) {
          json j = typed("ptt");
          j["keyed"] = e.keyed;
          return j;
        } else if constexpr (std::is_same_v<T, NoticeShown>) {
          json j = typed("notice");
          j["caption"] = e.caption;
          j["text"] = e.text;
          j["kind"] = noticeKind(e.kind);
          return j;
        } else if constexpr (std::is_same_v<T, ConstellationPoints>) {
          // At most 256 points an update, spread over those taken.
          json points = json::array();
          const std::size_t step = e.points.size() / 256 + 1;
          for (std::size_t i = 0; i < e.points.size(); i += step)
            points.push_back({std::round(e.points[i].real() * 1000) / 1000, std::round(e.points[i].imag() * 1000) / 1000});
          json j = typed("constellation");
          j["mode"] = modeJson(e.rxModeName);
          j["points"] = std::move(points);
          return j;
        } else if constexpr (std::is_same_v<T, MessageStarted>) {
          return typed("message_started");
        } else if constexpr (std::is_same_v<T, ReceivedMessage>) {
          return typed("message_received");  // the server adds the stored message
        } else if constexpr (std::is_same_v<T, MessageQueued>) {
          json j = typed("message_queued");
          j["id"] = e.id;
          return j;
        } else if constexpr (std::is_same_v<T, MessageSending>) {
          json j = typed("message_sending");
          j["transmission"] = e.number;
          return j;
        } else if constexpr (std::is_same_v<T, MessageSent>) {
          json j = typed("message_sent");
          j["transmission"] = e.number;
          j["killed"] = e.killed;
          return j;
        } else {
          return nullptr;
        }
      },
      event);
}

}  // namespace rqvel

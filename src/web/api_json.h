// The API's JSON forms of the station's events and stored messages (docs/API.md lists them).
#pragma once

#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/station_events.h"
#include "common/station_state.h"

namespace rqvel {

// "2026-12-15T04:06:01Z"
std::string isoUtc(std::time_t time);
std::string isoUtcNow();

std::string base64Encode(std::string_view bytes);
// Empty when the text is not base64.
std::optional<std::string> base64Decode(std::string_view text);

// "rx_mode" for StatusFieldId::RxMode, ...
const char* statusFieldKey(StatusFieldId field);
const char* framingName(FramingMode framing);
std::optional<FramingMode> framingFromName(std::string_view name);
// {"code": "2400S", "name": "2400 BPS SHORT"}, or null for a name no mode has ("NO DCD").
nlohmann::json modeJson(std::string_view name);

nlohmann::json messageJson(const StoredMessage& message);

// The event as the stream sends it, with its "type" and "time"; null for an event the stream
// leaves out (pane text other than the event pane's).
nlohmann::json eventJson(const StationEvent& event);

}  // namespace rqvel

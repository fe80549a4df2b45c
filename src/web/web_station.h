// WebStation: what the web API needs of a running station. The station implements it (it knows
// its parts); the web server only speaks JSON through it. Calls come from the web server's
// threads: status and messages from its io thread (they only read), the actions from its action
// thread (they may wait for the transmitter).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace rqvel {

class SpectrumRows;
class StationEvents;
class StationState;

// An answer to a request: the HTTP status and its JSON body.
struct ApiReply {
  int status = 200;
  nlohmann::json body = nlohmann::json::object();
};

// A refusal with the reason a program can show: {"error": code, "reason": text}.
ApiReply apiError(int status, std::string code, std::string reason);

class WebStation {
 public:
  virtual ~WebStation() = default;

  virtual StationEvents& events() = 0;
  virtual const StationState& state() const = 0;
  // Null when the station makes no spectrum.
  virtual const SpectrumRows* spectrum() const = 0;

  virtual nlohmann::json status() const = 0;
  // {"text": ...} or {"data_base64": ...}, optional "mode" (short code) and "framing" (name).
  virtual ApiReply transmit(const nlohmann::json& request) = 0;
  virtual ApiReply kill() = 0;
  virtual nlohmann::json settings() const = 0;
  // {"field": "value", ...} by the field names of `rqvel config`.
  virtual ApiReply changeSettings(const nlohmann::json& changes) = 0;
  // An event line from the web server (a refused peer), "text\r\n".
  virtual void reportEvent(const std::string& line) = 0;
};

}  // namespace rqvel

// StationWeb: the station as the web API sees it (WebStation), over the station's own parts:
// status from its state and settings, messages queued as the host's are, the kill shared with
// the Kill button, settings by the names and rules of `rqvel config`.
#pragma once

#include <optional>

#include "modem/modem_types.h"
#include "web/web_station.h"

namespace rqvel {

class Station;

class StationWeb : public WebStation {
 public:
  StationWeb(Station& station, std::string version) : station_(station), version_(std::move(version)) {}

  StationEvents& events() override;
  const StationState& state() const override;
  const SpectrumRows* spectrum() const override;
  nlohmann::json status() const override;
  ApiReply transmit(const nlohmann::json& request) override;
  ApiReply kill() override;
  nlohmann::json settings() const override;
  ApiReply changeSettings(const nlohmann::json& changes) override;
  void reportEvent(const std::string& line) override;

 private:
  nlohmann::json receiverStatus() const;
  nlohmann::json transmitterStatus() const;
  nlohmann::json audioStatus() const;
  nlohmann::json portsStatus() const;
  std::optional<ApiReply> refusal(FramingMode framing, const std::string& bytes) const;

  Station& station_;
  std::string version_;
};

}  // namespace rqvel

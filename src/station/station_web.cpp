#include "station_web.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/audio_engine.h"
#include "audio/audio_settings.h"
#include "audio/spectrum_analyser.h"
#include "console/operator_console.h"
#include "hostport/bytestream/framing_check.h"
#include "hostport/received_data_delivery.h"
#include "hostport/remote_control.h"
#include "hostport/station_ports.h"
#include "modem/mode_table.h"
#include "modem/modem_core.h"
#include "modem/tx/transmit_launcher.h"
#include "radio/hamlib_radio.h"
#include "radio/radio_control.h"
#include "settings_fields.h"
#include "station.h"
#include "web/api_json.h"

namespace rqvel {
namespace {

using nlohmann::json;

// A status field's number ("  12 db", "-3.5 Hz"), or null when it shows none.
json numberIn(const std::map<StatusFieldId, std::string>& fields, StatusFieldId id) {
  const auto it = fields.find(id);
  if (it == fields.end()) return nullptr;
  char* end = nullptr;
  const double value = std::strtod(it->second.c_str(), &end);
  return end == it->second.c_str() ? json(nullptr) : json(value);
}

std::string textIn(const std::map<StatusFieldId, std::string>& fields, StatusFieldId id) {
  const auto it = fields.find(id);
  return it == fields.end() ? std::string() : it->second;
}

json modeOf(int mode) {
  if (!isValidMode(mode)) return nullptr;
  const ModeParams& p = modeParams(static_cast<DataRateMode>(mode));
  return json{{"code", p.code}, {"name", p.name}};
}

// The input level from the newest spectrum row: the power of every bin, less the Hann window's
// spread (1.5 bins), relative to a full-scale sine.
json inputLevel(const SpectrumRows& rows) {
  const std::vector<SpectrumRow> newest = rows.rowsAfter(0, 1);
  if (newest.empty()) return nullptr;
  double power = 0;
  for (float db : newest.back().levelDb) power += std::pow(10.0, db / 10.0);
  if (power <= 0) return nullptr;
  return std::round(10.0 * std::log10(power / 1.5) * 10) / 10;
}

std::string showSetting(const SettingsField& field, const StationSettings& settings) { return field.show(settings); }

}  // namespace

StationEvents& StationWeb::events() { return station_.events(); }
const StationState& StationWeb::state() const { return station_.state(); }
const SpectrumRows* StationWeb::spectrum() const { return &station_.spectrum(); }

void StationWeb::reportEvent(const std::string& line) { station_.view_.appendEventLine(line); }

json StationWeb::status() const {
  const StationSettings& s = station_.settings_;
  return json{{"api", 1},
              {"station",
               {{"version", version_},
                {"folder", station_.options_.stationDir.filename().string()},
                {"control", s.remoteControlActive == 1 ? "remote" : "local"}}},
              {"receiver", receiverStatus()},
              {"transmitter", transmitterStatus()},
              {"audio", audioStatus()},
              {"ports", portsStatus()}};
}

json StationWeb::receiverStatus() const {
  const StationStateSnapshot state = station_.state().snapshot();
  const std::string rxMode = textIn(state.fields, StatusFieldId::RxMode);
  const bool dcd = !rxMode.empty() && rxMode != "NO DCD";
  return json{{"state", station_.modem_->getStatusText()},
              {"mode", dcd ? modeJson(rxMode) : json(nullptr)},
              {"mode_text", rxMode},
              {"dcd", dcd},
              {"receiving", state.receiving},
              {"frequency_error_hz", numberIn(state.fields, StatusFieldId::FreqError)},
              {"snr_db", numberIn(state.fields, StatusFieldId::Snr)},
              {"peak_snr_db", numberIn(state.fields, StatusFieldId::PeakSnr)},
              {"ber", numberIn(state.fields, StatusFieldId::Ber)}};
}

json StationWeb::transmitterStatus() const {
  const StationStateSnapshot state = station_.state().snapshot();
  json left = nullptr;
  if (state.transmitting && state.transmitStarted) {
    const double planned = station_.modem_->transmitter().plannedSteps() * 0.2;
    const double gone = std::chrono::duration<double>(std::chrono::steady_clock::now() - *state.transmitStarted).count();
    left = std::round(std::max(0.0, planned - gone) * 10) / 10;
  }
  return json{{"state", state.transmitting ? "transmitting" : "idle"},
              {"status", textIn(state.fields, StatusFieldId::Status)},
              {"mode", modeOf(station_.modem_->txMode())},
              {"framing", framingName(station_.delivery_->framingMode())},
              {"carrier_hz", station_.modem_->carrierFrequency()},
              {"queued", station_.remote_->pendingTransmissions()},
              {"ptt", state.pttKeyed},
              {"seconds_left", left}};
}

json StationWeb::audioStatus() const {
  const std::string& spec = station_.options_.audioSpec;
  const AudioSettings& a = *station_.audioSettings_;
  return json{{"backend", spec.substr(0, spec.find(':'))},
              {"spec", spec},
              {"running", station_.audioRunning()},
              {"input_device", a.inputDeviceName},
              {"output_device", a.outputDeviceName},
              {"input_level_dbfs", inputLevel(station_.spectrum())}};
}

json StationWeb::portsStatus() const {
  const StationPorts& p = *station_.ports_;
  const StationSettings& s = station_.settings_;
  const auto port = [](bool configured, bool open, bool lost) {
    return json{{"configured", configured}, {"open", open}, {"lost", lost}};
  };
  json data = port(s.dataPort != 0 || p.hostTcpActive(), p.isDataPortOpen(), p.dataPortLost());
  data["tcp"] = p.hostTcpActive();
  return json{{"data", data},
              {"cat", port(s.catPort != 0, p.isCatPortOpen(), p.catPortLost())},
              {"hamlib", {{"used", station_.radio_->usesHamlib()}, {"open", station_.hamlib_->isOpen()}}}};
}

// The refusals a host message meets, said so that a program can tell them apart.
std::optional<ApiReply> StationWeb::refusal(FramingMode framing, const std::string& bytes) const {
  if (bytes.empty()) return apiError(400, "empty", "the message holds no bytes");
  if (bytes.size() >= RemoteControl::kHostBufferLimit)
    return apiError(413, "too_large",
                    "the message holds " + std::to_string(bytes.size()) + " bytes; at most " +
                        std::to_string(RemoteControl::kHostBufferLimit - 1) + " fit one transmission");
  if (framing == FS1052_BRD) return apiError(409, "fs1052_brd", "the framing is FS1052_BRD, which transmits nothing");
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::vector<UncarriedBytes> uncarried = findUncarriedBytes(framing, data, bytes.size());
  if (!uncarried.empty())
    return apiError(422, "framing_cannot_carry",
                    std::string(framingName(framing)) + " cannot carry these bytes: " + uncarried.front().what +
                        " at byte " + std::to_string(uncarried.front().offset) + " would end the message there");
  // The station's one decision on whether a transmission may start, as every transmit path asks.
  if (const std::string why = station_.transmitRefusal(); !why.empty()) return apiError(503, "transmit_refused", why);
  if (!station_.audioRunning()) return apiError(503, "no_audio", "the station's audio is not running");
  return std::nullopt;
}

ApiReply StationWeb::transmit(const json& request) {
  std::string bytes;
  if (request.contains("text") && request["text"].is_string()) {
    bytes = request["text"].get<std::string>();
  } else if (request.contains("data_base64") && request["data_base64"].is_string()) {
    const auto decoded = base64Decode(request["data_base64"].get<std::string>());
    if (!decoded) return apiError(400, "bad_request", "data_base64 is not base64");
    bytes = *decoded;
  } else {
    return apiError(400, "bad_request", "give the message as \"text\" or \"data_base64\"");
  }
  int mode = -1;
  if (request.contains("mode")) {
    const std::string code = request["mode"].is_string() ? request["mode"].get<std::string>() : "";
    mode = modeFromCode(code.c_str());
    if (!isDataMode(mode)) return apiError(400, "bad_mode", "mode takes a short code of a data mode (75S .. 4800U)");
  }
  std::optional<FramingMode> framing = station_.delivery_->framingMode();
  if (request.contains("framing")) {
    framing = request["framing"].is_string() ? framingFromName(request["framing"].get<std::string>()) : std::nullopt;
    if (!framing) return apiError(400, "bad_framing", "framing takes SYNC_NOE, SYNC_EOM, ASYNC_EOM or FS1052_BRD");
  }
  if (auto refused = refusal(*framing, bytes)) return *refused;
  const bool changes = (mode >= 0 && mode != station_.modem_->txMode()) || *framing != station_.delivery_->framingMode();
  const bool busy = station_.transmitter_->running() || station_.modem_->isTransmitBusy() ||
                    station_.remote_->pendingTransmissions() > 0;
  if (changes && busy)
    return apiError(409, "busy", "mode and framing change only while nothing is on the air or waiting for it");
  if (changes) {
    if (mode >= 0) station_.settings_.dataRateMode = mode;
    station_.settings_.framingMode = *framing;
    station_.applySettingsInForce();
  }
  const uint64_t id = station_.state_.reserveMessageId();
  station_.events_.publish(MessageQueued{id, bytes, station_.modem_->txMode(), *framing});
  // In the station's one queue, behind whatever the host and the operator have waiting.
  TransmitQueue::Message message;
  message.framing = *framing;
  message.bytes.assign(bytes.begin(), bytes.end());
  if (station_.transmitQueue_->submit(std::move(message), "Web message") == TransmitQueue::Outcome::Refused) {
    station_.events_.publish(MessageSent{0, true});
    return apiError(503, "queue_full",
                    std::to_string(TransmitQueue::kLimit) + " messages already wait for the transmitter");
  }
  return {202, json{{"id", id}, {"queued", station_.remote_->pendingTransmissions()}}};
}

// The host's and the Kill button's own rule: the station's transmission is killed whatever the
// receiver hears (on loopback or with duplex on it hears that transmission itself).
ApiReply StationWeb::kill() {
  const bool onAir = station_.transmitter_->running() || station_.modem_->isTransmitBusy();
  if (!station_.remote_->KillTransmit())
    return apiError(409, "receiving", "nothing is being transmitted, and a reception is under way");
  return {200, json{{"killed", onAir}}};
}

json StationWeb::settings() const {
  json fields = json::object();
  for (const SettingsField& field : settingsFields()) fields[std::string(field.name)] = showSetting(field, station_.settings_);
  return fields;
}

ApiReply StationWeb::changeSettings(const json& changes) {
  if (station_.state().snapshot().transmitting || station_.transmitter_->running())
    return apiError(409, "transmitting", "settings are not changed while transmitting");
  StationSettings changed = station_.settings_;
  std::vector<std::pair<std::string, json>> ordered;
  for (const auto& item : changes.items()) ordered.emplace_back(item.key(), item.value());
  std::stable_partition(ordered.begin(), ordered.end(),
                        [](const auto& item) { return appliedBeforeOtherFields(item.first); });
  std::vector<std::pair<const SettingsField*, std::string>> accepted;
  for (const auto& [name, value] : ordered) {
    const SettingsField* field = findSettingsField(name);
    if (!field) return apiError(400, "unknown_field", unknownSettingsFieldText(name));
    if (name == "inputDeviceName" || name == "outputDeviceName" || name == "audioDeviceByNumber")
      return apiError(409, "restart_needed", name + " is chosen with rqvel config while the station is stopped");
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    if (!field->set(changed, text)) return apiError(400, "bad_value", refusedSettingsValueText(*field, text));
    accepted.emplace_back(field, text);
  }
  // Only the fields named are written: the other threads read the rest of the record meanwhile.
  for (const auto& [field, text] : accepted) field->set(station_.settings_, text);
  station_.applySettingsInForce();
  return {200, settings()};
}

}  // namespace rqvel

#include "radio_control.h"

#include <chrono>
#include <thread>

#include "radio_models.h"

namespace rqvel {

RadioControl::RadioControl(StationSettings& settings, StationPorts& ports, MmiInterpreter& mmi,
                           std::filesystem::path stationDir, SleepMs sleepMs)
    : settings_(settings), ports_(ports), mmi_(mmi), stationDir_(std::move(stationDir)), sleepMs_(std::move(sleepMs)) {}

void RadioControl::SendCatCommand(std::string_view bytes) {
  if (ports_.isCatPortOpen() && ports_.catPortOpen()) ports_.writeCat(bytes);
}

void RadioControl::RunRadioMacro(std::string_view name) { mmi_.runCommandFile(stationDir_ / "VEL-RADIO" / name); }

void RadioControl::pause(int ms) {
  if (sleepMs_) {
    sleepMs_(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

void RadioControl::run(RadioAction action) {
  // The model is read once, before the first step, so a macro that changes the setting does not
  // alter the list being run.
  for (const RadioStep& step : radioSteps(settings_.radioModel, action)) {
    switch (step.kind) {
      case RadioStep::Bytes: SendCatCommand(step.text); break;
      case RadioStep::Macro: RunRadioMacro(step.text); break;
      case RadioStep::WaitMs: pause(step.waitMs); break;
    }
  }
}

bool RadioControl::usesCatPtt() const {
  const int method = settings_.pttMethod;
  return method == kPttCatOnly || method == kPttCatAndRs232;
}

bool RadioControl::usesLinePtt() const {
  const int method = settings_.pttMethod;
  // The open check is here because setPttLine has none; CAT commands get theirs in SendCatCommand.
  return (method == kPttRs232 || method == kPttCatAndRs232) && ports_.isCatPortOpen();
}

void RadioControl::setPttLine(bool on) {
  // Only the value 1 selects DTR; any other value uses RTS.
  if (settings_.dtrRtsPtt == 1) {
    ports_.setCatDtr(on);
  } else {
    ports_.setCatRts(on);
  }
}

bool RadioControl::hamlibModel() const { return settings_.radioModel == kHamlibModelCode; }

bool RadioControl::usesHamlib() const { return hamlibModel() || settings_.pttMethod == kPttHamlib; }

void RadioControl::hamlibPtt(bool on) {
  if (hamlib_) hamlib_->setPtt(on);
}

void RadioControl::RadioPttOn() {
  run(RadioAction::PttOn);
  if (hamlibModel()) hamlibPtt(true);
  tellKeyed(true);
}

void RadioControl::RadioPttOff() {
  run(RadioAction::PttOff);
  if (hamlibModel() || settings_.pttMethod == kPttHamlib) hamlibPtt(false);
  tellKeyed(false);
}

void RadioControl::KeyRadio() {
  RadioDataOn();
  if (usesCatPtt()) RadioPttOn();
  if (settings_.pttMethod == kPttHamlib) hamlibPtt(true);
  if (usesLinePtt()) setPttLine(true);
  tellKeyed(true);
}

void RadioControl::UnkeyRadio() {
  if (usesCatPtt()) RadioPttOff();
  if (settings_.pttMethod == kPttHamlib) hamlibPtt(false);
  if (usesLinePtt()) setPttLine(false);
  tellKeyed(false);
}

void RadioControl::ReleaseRadio() {
  if (usesCatPtt()) RadioPttOff();
  if (settings_.pttMethod == kPttHamlib) hamlibPtt(false);
  ports_.setCatDtr(false);
  ports_.setCatRts(false);
  tellKeyed(false);
}

void RadioControl::setHamlibRadio(HamlibRadio* hamlib) {
  hamlib_ = hamlib;
  if (!hamlib_) {
    ports_.setCatDiversion({});
    return;
  }
  // The model is tested on each write, so changing it needs no new diversion. The result nullopt
  // means the bytes were not taken here. The pointer is not owned and is used untested, so pass
  // null to setHamlibRadio before destroying the radio.
  ports_.setCatDiversion([this](std::string_view bytes) -> std::optional<bool> {
    if (!hamlibModel()) return std::nullopt;
    return hamlib_->sendCat(bytes);
  });
}

void RadioControl::openHamlibIfUsed() {
  if (!hamlib_) return;
  if (usesHamlib()) {
    hamlib_->open();
  } else {
    hamlib_->close();
  }
}

CatSelection RadioControl::SelectRadioModel(std::string_view text) {
  // Unknown text keeps the current model, whose parameters are then applied again, overwriting any
  // CAT values set by hand.
  if (const RadioModel* chosen = findRadioModelByText(text)) settings_.radioModel = chosen->code;
  if (const RadioModel* model = findRadioModel(settings_.radioModel)) {
    settings_.catParity = model->parity;
    settings_.catDataBits = static_cast<uint8_t>(model->dataBits);
    settings_.catStopBits = static_cast<uint8_t>(model->stopBits);
    settings_.catBaud = model->baud;
    settings_.catHandshake = model->handshake;
  }
  // The port is closed and opened even if nothing changed; the new framing and baud rate are
  // stored beforehand so that opening can use them.
  ports_.CloseCatPort();
  ports_.OpenCatPort();
  openHamlibIfUsed();
  return {catFramingText(settings_.catDataBits, settings_.catParity, settings_.catStopBits),
          std::to_string(settings_.catBaud)};
}

void RadioControl::SelectPttMethod(std::string_view text) {
  const int method = pttMethodFromText(text);
  // A negative result means the text names no method, and the old one stays.
  if (method >= 0) settings_.pttMethod = method;
  openHamlibIfUsed();
}

void RadioControl::installCatPortHooks(std::function<bool()> transmissionOn) {
  ports_.setCatPortHooks(
      [this, transmissionOn = std::move(transmissionOn)] {
        RadioEnableRemote();
        // A station killed while keyed (SIGKILL, the OOM killer) left the radio transmitting;
        // started again it must not wait for its next transmission to unkey it. The keying
        // line is already low: the port opens with it so.
        if (!(transmissionOn && transmissionOn()) && usesCatPtt()) RadioPttOff();
        RadioPreconfigure();
      },
      [this] {
        mmi_.runCommandFile(stationDir_ / "SHUTDOWN.DAT");
        if (ports_.isCatPortOpen()) RadioDeinitialize();
      });
}

}  // namespace rqvel

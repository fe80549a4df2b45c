// RadioControl: keys and unkeys the selected radio around each transmission, switches its
// data mode, and takes it under remote control when the CAT port opens. Commands are sent
// without waiting for an answer; the VEL-RADIO models use macro files in "VEL-RADIO/".
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/station_settings.h"
#include "hamlib_radio.h"
#include "hostport/station_ports.h"
#include "mmi_interpreter.h"
#include "radio_commands.h"

namespace rqvel {

// What the CAT controls show after a model was chosen.
struct CatSelection {
  std::string framing;  // "8N2", ...
  std::string baud;     // "9600"
};

class RadioControl {
 public:
  RadioControl(StationSettings& settings, StationPorts& ports, MmiInterpreter& mmi, std::filesystem::path stationDir,
               SleepMs sleepMs = {});

  // Sends the bytes in one write while the CAT port is open; otherwise does nothing.
  void SendCatCommand(std::string_view bytes);
  // Runs "VEL-RADIO/<name>" line by line through the MMI interpreter.
  void RunRadioMacro(std::string_view name);

  // With the "HAMLIB" model these key and unkey the Hamlib radio; RadioPttOff also unkeys it
  // whenever the PTT method is "HAMLIB", so a kill releases it.
  void RadioPttOn();
  void RadioPttOff();
  void RadioDataOn() { run(RadioAction::DataOn); }
  void RadioDataOff() { run(RadioAction::DataOff); }
  void RadioEnableRemote() { run(RadioAction::EnableRemote); }
  void RadioPreconfigure() { run(RadioAction::Preconfigure); }
  void RadioDeinitialize() { run(RadioAction::Deinitialize); }

  // At the start of a transmission: data mode on, then CAT PTT and/or the PTT line as the
  // PTT method says.
  void KeyRadio();
  // At its end: CAT PTT off and/or the PTT line down. The caller then runs RadioDataOff.
  void UnkeyRadio();

  // For every exit path (EXIT, window close, signal, a failing thread): whatever the state,
  // send the CAT PTT-off command when CAT keying is in use and drop both lines of the CAT
  // port, so the radio is never left transmitting.
  void ReleaseRadio();

  // The station's Hamlib radio (none: the "HAMLIB" model and PTT method do nothing). While the
  // model is "HAMLIB" the CAT port's writes go to it.
  void setHamlibRadio(HamlibRadio* hamlib);
  // Opens the Hamlib radio when the model or the PTT method uses it, closes it otherwise.
  void openHamlibIfUsed();
  bool usesHamlib() const;

  // "RIG" selector: stores the model and its CAT parameters and re-opens the CAT port.
  CatSelection SelectRadioModel(std::string_view text);
  // "PTT" selector; the port is not re-opened.
  void SelectPttMethod(std::string_view text);

  // Opened hook: enable remote, the radio's PTT-off (unless `transmissionOn` says a
  // transmission is keyed through the port right now), then pre-configuration. Closing hook:
  // "SHUTDOWN.DAT", then the de-initialisation while the CAT port is open.
  void installCatPortHooks(std::function<bool()> transmissionOn = {});

  // Told true each time the radio is keyed (KeyRadio, RadioPttOn) and false each time it is
  // released (UnkeyRadio, RadioPttOff, ReleaseRadio), after the radio was told.
  void setKeyListener(std::function<void(bool keyed)> listener) { keyListener_ = std::move(listener); }

 private:
  void tellKeyed(bool keyed) {
    if (keyListener_) keyListener_(keyed);
  }
  void run(RadioAction action);
  void pause(int ms);
  bool usesCatPtt() const;
  bool usesLinePtt() const;
  void setPttLine(bool on);
  bool hamlibModel() const;
  void hamlibPtt(bool on);

  StationSettings& settings_;
  StationPorts& ports_;
  MmiInterpreter& mmi_;
  std::filesystem::path stationDir_;
  SleepMs sleepMs_;
  HamlibRadio* hamlib_ = nullptr;
  std::function<void(bool)> keyListener_;
};

}  // namespace rqvel

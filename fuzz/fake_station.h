// A station made of recording parts in the fuzz scratch folder: ports that record instead of
// opening devices (or ports the caller makes), a console that records its boxes, no pauses.
// The MMI interpreter and the radio control run on top of it exactly as in the station.
#pragma once

#include <chrono>
#include <memory>

#include "console/recording_console.h"
#include "fuzz_temp_dir.h"
#include "hostport/recording_serial_port.h"
#include "hostport/station_ports.h"
#include "radio/mmi_interpreter.h"
#include "radio/radio_control.h"

namespace rqvel::fuzz {

struct FakeStation {
  // The settings are used as they are: zero-filled unless the caller fills them first.
  explicit FakeStation(SerialPortFactory makePort = [] { return std::make_unique<RecordingSerialPort>(); }) {
    ports = std::make_unique<StationPorts>(settings, console, scratchDir().path(), std::move(makePort),
                                           std::chrono::milliseconds(0));
    const SleepMs noPause = [](int) {};
    mmi = std::make_unique<MmiInterpreter>(MmiEnvironment{settings, console, *ports, scratchDir().path(), noPause});
    radio = std::make_unique<RadioControl>(settings, *ports, *mmi, scratchDir().path(), noPause);
  }

  // A CAT port on number 5 and a data port on number 6, as a configured station has.
  void configurePorts() {
    applySettingsDefaults(settings);
    settings.catPort = 5;
    settings.dataPort = 6;
  }

  StationSettings settings{};
  RecordingConsole console;
  std::unique_ptr<StationPorts> ports;
  std::unique_ptr<MmiInterpreter> mmi;
  std::unique_ptr<RadioControl> radio;
};

}  // namespace rqvel::fuzz

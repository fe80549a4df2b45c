// Ports on pseudo-terminals (see hostport/station_ports_fixture.h) with the MMI interpreter
// and the radio control on top; pauses are recorded instead of slept.
#pragma once

#include "hostport/recording_serial_port.h"
#include "hostport/station_ports_fixture.h"
#include "radio/mmi_interpreter.h"
#include "radio/radio_control.h"

namespace rqvel::test {

class RadioFixture : public StationPortsFixture {
 protected:
  RadioFixture() {
    makePorts();
    const SleepMs record = [this](int ms) { sleeps.push_back(ms); };
    mmi = std::make_unique<MmiInterpreter>(MmiEnvironment{settings, console, *ports, dir.path(), record});
    radio = std::make_unique<RadioControl>(settings, *ports, *mmi, dir.path(), record);
  }

  // The writes of the CAT port's trace since the last call, as hex strings.
  std::vector<std::string> takeCatWrites() {
    std::vector<std::string> writes;
    for (const auto& entry : cat->trace()) {
      if (entry.rfind("write ", 0) == 0) writes.push_back(entry.substr(6));
    }
    cat->clearTrace();
    return writes;
  }

  // The whole CAT trace since the last call.
  PortTrace takeCatTrace() {
    PortTrace trace = cat->trace();
    cat->clearTrace();
    return trace;
  }

  std::vector<int> sleeps;
  std::unique_ptr<MmiInterpreter> mmi;
  std::unique_ptr<RadioControl> radio;
};

// Hex of a text, for expectations written as text.
inline std::string T(const std::string& text) { return hexBytes(text); }

}  // namespace rqvel::test

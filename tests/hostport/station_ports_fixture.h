// A station folder whose PORTS.DAT maps CAT port 5 and data port 6 onto two
// pseudo-terminals, with recording ports (passing on to real termios ports) so the tests
// see both the bytes at the far end and the DTR/RTS calls.
#pragma once

#include <gtest/gtest.h>

#include "console/recording_console.h"
#include "console/temp_station_dir.h"
#include "hostport/pty_pair.h"
#include "hostport/recording_serial_port.h"
#include "hostport/station_ports.h"
#include "hostport/termios_serial_port.h"

namespace rqvel::test {

class StationPortsFixture : public ::testing::Test {
 protected:
  StationPortsFixture() {
    dir.writeFile("PORTS.DAT", "5 " + catPty.slavePath() + "\n6 " + dataPty.slavePath() + "\n");
    settings.catPort = 5;
    settings.catBaud = 9600;
    settings.catParity = 'N';
    settings.catDataBits = 8;
    settings.catStopBits = 1;
    settings.dataPort = 6;
    settings.dataBaud = 19200;
    settings.dataParity = 'N';
    settings.dataDataBits = 8;
    settings.dataStopBits = 1;
    settings.pttMethod = 3;
  }

  StationPorts& makePorts() {
    ports = std::make_unique<StationPorts>(
        settings, console, dir.path(),
        [this]() -> std::unique_ptr<SerialPort> {
          auto port = std::make_unique<RecordingSerialPort>(std::make_unique<TermiosSerialPort>());
          (cat ? data : cat) = port.get();
          return port;
        },
        std::chrono::milliseconds(0));
    return *ports;
  }

  // Trace entries that are not writes.
  static PortTrace lineCalls(const PortTrace& trace) {
    PortTrace out;
    for (const auto& e : trace) {
      if (e.rfind("dtr", 0) == 0 || e.rfind("rts", 0) == 0) out.push_back(e);
    }
    return out;
  }

  TempStationDir dir;
  PtyPair catPty;
  PtyPair dataPty;
  StationSettings settings{};
  RecordingConsole console;
  RecordingSerialPort* cat = nullptr;
  RecordingSerialPort* data = nullptr;
  std::unique_ptr<StationPorts> ports;
};

}  // namespace rqvel::test

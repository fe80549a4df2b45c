// The operator console over real station parts: settings with their defaults, ports on
// pseudo-terminals (CAT 5, data 6 in PORTS.DAT, both closed until a test opens them), the MMI
// interpreter, the radio control, a modem and the received-data delivery; transmissions are
// recorded instead of sent, and the clock stands at Dec-15-2026 14:32:10 UTC.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/operator_console.h"
#include "hostport/received_data_delivery.h"
#include "modem/modem_core.h"
#include "radio/radio_fixture.h"

namespace rqvel::test {

struct SentMessage {
  FramingMode framing;
  std::string bytes;
};

inline constexpr std::time_t kTestNow = 1797345130;  // Dec-15-2026 14:32:10 UTC

class ConsoleFixture : public RadioFixture {
 protected:
  ConsoleFixture() {
    applySettingsDefaults(settings);
    settings.catPort = 0;
    settings.dataPort = 0;
    modem.setTxMode(settings.dataRateMode);
    delivery = std::make_unique<ReceivedDataDelivery>(settings, console, modem, *ports, dir.path(),
                                                      [] { return kTestNow; });
    delivery->setAlarmPlayer([this] { console.soundEomAlarm(true); });
    operatorConsole = std::make_unique<OperatorConsole>(OperatorConsoleParts{
        .settings = settings,
        .view = console,
        .modem = modem,
        .transmitQueue = transmitQueue,
        .ports = *ports,
        .radio = *radio,
        .mmi = *mmi,
        .delivery = *delivery,
        .stationDir = dir.path(),
        .killTransmit = [this] { ++kills; },
        .setTransmitting = [this](int on) { transmitting = on; },
        .soundDeviceSetup = [this] { ++soundSetups; },
        .clock = [] { return kTestNow; },
        .viewerSettle = std::chrono::milliseconds(0),
        .discardRequest = discardRequest,
    });
  }

  OperatorConsole& con() { return *operatorConsole; }

  void event(unsigned code, float value) { con().onModemEvent(code, &value); }

  std::string field(StatusFieldId id) const { return console.statusField(id); }

  ModemCore modem;
  std::unique_ptr<ReceivedDataDelivery> delivery;
  std::vector<SentMessage> sent;
  bool transmitterBusy = false;
  TransmitQueue transmitQueue{{
      .start =
          [this](const TransmitQueue::Message& m) {
            sent.push_back({m.framing, std::string(m.bytes.begin(), m.bytes.end())});
            return true;
          },
      .busy = [this] { return transmitterBusy; },
      .refusal = {},
      .say = [this](std::string_view line) { console.appendEventLine(line); },
  }};
  std::unique_ptr<OperatorConsole> operatorConsole;
  int kills = 0;
  int transmitting = -1;
  int soundSetups = 0;
  std::atomic<int> discardRequest{0};
};

}  // namespace rqvel::test

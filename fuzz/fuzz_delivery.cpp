// Decoded bytes on their way to the host or the receive pane, in every framing, with TRANS and
// RoN. The first two bytes set the station up: framing (bits 0-1), TRANS (bit 2), RoN (bit 3),
// a host on the data port (bit 4), hex view (bit 5), "Display on EOM" (bit 6), "Save on EOM"
// (bit 7); then FIFO view (bit 0), no main window (bit 1), the alarm (bit 2). Then pairs of
// bytes: an operation and its value. Operations 0-11 deliver the value as a decoded byte; 12
// marks a new data state; 13 the receiver going idle; 14 switches the framing; 15 is a full
// receive reset (even value) or toggles TRANS (odd value), as the host may do meanwhile.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "fake_station.h"
#include "hostport/received_data_delivery.h"
#include "modem/modem_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace rqvel;
  if (size < 2) return 0;
  const auto& dir = fuzz::scratchDir();
  constexpr std::time_t kNow = 1700000000;
  static const bool logFolderMade = std::filesystem::create_directories(dir.path() / "dalog");
  (void)logFolderMade;
  std::filesystem::remove(trafficLogPath(TrafficLogKind::Received, dir.path(), kNow));

  fuzz::FakeStation station;
  StationSettings& settings = station.settings;
  station.configurePorts();
  const uint8_t a = data[0];
  const uint8_t b = data[1];
  settings.framingMode = a & 3;
  settings.transMode = (a >> 2) & 1;
  settings.ronMode = (a >> 3) & 1;
  if ((a & 0x10) == 0) settings.dataPort = 0;
  settings.hexView = (a >> 5) & 1;
  settings.displayOnEom = (a >> 6) & 1;
  settings.saveOnEom = (a >> 7) & 1;
  settings.fifoView = b & 1;
  settings.eomAlarm = (b >> 2) & 1;
  station.console.setMainWindowExists((b & 2) == 0);
  station.ports->OpenDataPort();

  // One modem for the process: making one takes longer than running most inputs.
  static ModemCore modem;
  modem.setEventSink({});
  modem.resetReceiver();
  ReceivedDataDelivery delivery(settings, station.console, modem, *station.ports, dir.path(), [] { return kNow; });
  int alarms = 0;
  delivery.setAlarmPlayer([&] { ++alarms; });
  delivery.setFramingMode(static_cast<FramingMode>(settings.framingMode));
  // The receiver's own resets come back as the idle event, as in the station.
  modem.setEventSink([&](unsigned code, const float*) {
    if (code == EV_RX_IDLE) delivery.onReceiverIdle();
  });

  for (std::size_t i = 2; i + 1 < size; i += 2) {
    const uint8_t op = data[i] & 15;
    const uint8_t value = data[i + 1];
    if (op < 12) delivery.OnDecodedByte(value);
    else if (op == 12) delivery.onDataStateMarker();
    else if (op == 13) delivery.onReceiverIdle();
    else if (op == 14) delivery.setFramingMode(static_cast<FramingMode>(value & 3));
    else if (value & 1) settings.transMode ^= 1;
    else delivery.fullReceiveReset();
  }
  delivery.onReceiverIdle();
  modem.setEventSink({});
  return 0;
}

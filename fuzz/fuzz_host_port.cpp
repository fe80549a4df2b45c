// The host's byte stream on the data port: messages, "<<CMD:" commands, pauses, SEND FILE paths
// and MMI lines, on a simulated clock. The first byte sets the station up: TRANS (bit 0), RoN
// (bit 1), no main window (bit 2), a transmitter that stays busy for 300 ms after each start
// (bit 3), the framing (bits 4-5), a 1200 baud data port (bit 6), a transmitter that refuses
// to start (bit 7). Then come writes of the host: a pause in 10 ms steps, a length, the bytes.
#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fake_station.h"
#include "hostport/received_data_delivery.h"
#include "hostport/remote_control.h"
#include "modem/modem_core.h"
#include "scripted_host.h"

namespace {

using namespace rqvel;
using std::chrono::milliseconds;

void writeFilesToSend() {
  const auto& dir = fuzz::scratchDir();
  dir.writeFile("FILES/msg.txt", "THE QUICK BROWN FOX\r\n");
  dir.writeFile("FILES/empty.txt", "");
  dir.writeFile("FILES/largest.bin", std::string(32768, 'A'));
  dir.writeFile("FILES/too-large.bin", std::string(32769, 'B'));
  std::filesystem::create_directories(dir.path() / "FILES/folder");
  ::mkfifo((dir.path() / "FILES/fifo").c_str(), 0600);
}

// Runs the polling thread's body until the script has arrived and the host has been quiet for
// longer than an unfinished command may wait.
void runPolling(RemoteControl& remote, fuzz::ScriptedHostPort& host, fuzz::SimulatedClock& clock,
                milliseconds quiet) {
  for (int quietLooks = 0; quietLooks < 3;) {
    remote.ProcessDataPort();
    if (!host.isOpen()) return;  // nobody reads a closed port
    if (host.bytesWaiting() != 0) continue;
    if (!host.scriptDone()) {
      clock.now = std::max(clock.now + milliseconds(1), host.nextArrival());
      continue;
    }
    clock.sleep(quiet + milliseconds(1));
    ++quietLooks;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const bool filesWritten = (writeFilesToSend(), true);
  (void)filesWritten;
  if (size < 1) return 0;
  const uint8_t flags = data[0];

  fuzz::SimulatedClock clock;
  fuzz::ScriptedHostPort* host = nullptr;
  int made = 0;
  // The CAT port first, then the data port, as StationPorts makes them.
  fuzz::FakeStation station([&]() -> std::unique_ptr<SerialPort> {
    if (made++ == 0) return std::make_unique<RecordingSerialPort>();
    auto port = std::make_unique<fuzz::ScriptedHostPort>(clock);
    host = port.get();
    return port;
  });
  StationSettings& settings = station.settings;
  station.configurePorts();
  settings.transMode = flags & 1;
  settings.ronMode = (flags >> 1) & 1;
  settings.dataBaud = (flags & 0x40) ? 1200 : 115200;
  settings.framingMode = (flags >> 4) & 3;
  station.console.setMainWindowExists((flags & 4) == 0);
  station.ports->OpenCatPort();
  station.ports->OpenDataPort();

  // One modem for the process: making one takes longer than running most inputs.
  static ModemCore modem;
  modem.resetReceiver();
  ReceivedDataDelivery delivery(settings, station.console, modem, *station.ports, fuzz::scratchDir().path());
  delivery.setFramingMode(static_cast<FramingMode>(settings.framingMode));
  std::atomic<int> discardRequest{0};
  auto busyUntil = clock.now;
  const RemoteTimings timings{.sleep = [&](milliseconds d) { clock.sleep(d); }, .now = [&] { return clock.now; }};
  TransmitQueue queue({
      .start =
          [&](const TransmitQueue::Message& m) {
            const std::size_t length = m.bytes.size();
            if (length == 0 || length >= RemoteControl::kHostBufferLimit) __builtin_trap();
            if (m.transparent) return true;
            if (flags & 0x80) return false;
            if (flags & 8) busyUntil = clock.now + milliseconds(300);
            return true;
          },
      .busy = [&] { return clock.now < busyUntil; },
      .refusal = {},
      .say = {},
  });
  RemoteControl remote(RemoteControlParts{
      .settings = settings,
      .view = station.console,
      .modem = modem,
      .ports = *station.ports,
      .radio = *station.radio,
      .delivery = delivery,
      .discardRequest = discardRequest,
      .transmitQueue = queue,
      .runMmiLine = [&](std::string_view line) { station.mmi->ExecuteHostMmiLine(line); },
      .silenceTransmitter = [] {},
      .flushAudioOutput = [] {},
      .isTransmitting = [] { return false; },
      .exitStation = [] {},
      .stationDir = fuzz::scratchDir().path(),
      .timings = timings,
  });

  auto at = clock.now;
  for (std::size_t i = 1; i + 2 <= size;) {
    at += milliseconds(10 * data[i]);
    const std::size_t length = std::min<std::size_t>(data[i + 1], size - i - 2);
    host->hostWrites(at, std::string(reinterpret_cast<const char*>(data + i + 2), length));
    i += 2 + length;
  }
  runPolling(remote, *host, clock, RemoteTimings{}.commandTimeout);
  if (remote.pendingTransmissions() > TransmitQueue::kLimit) __builtin_trap();
  return 0;
}

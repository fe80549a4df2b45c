// Host to host through the air: a scripted host writes a message to the station's data port
// (a pseudo-terminal at 115200 baud), the station sends it on the loopback audio through the
// poor HF channel, hears it back and hands the decoded bytes to the host on the same port.
// Each case is one real-time transmission at 2400 BPS SHORT (about 3 s).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "console/recording_console.h"
#include "console/temp_station_dir.h"
#include "hostport/pty_pair.h"
#include "station/station.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;

std::string allByteValues() {
  std::string bytes(256, '\0');
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
  return bytes;
}

struct RoundTrip {
  const char* name;
  int framing;
  int trans;
  std::string message;
  // What may follow the message: the end of a transmission as the receiver hands it on.
  std::string_view trailer;
};

void PrintTo(const RoundTrip& trip, std::ostream* os) { *os << trip.name; }

class HostDataPortEndToEnd : public ::testing::TestWithParam<RoundTrip> {
 protected:
  std::string roundTrip(const RoundTrip& trip) {
    dir.writeFile("PORTS.DAT", "3 " + host.slavePath() + "\n");
    StationSettings settings{};
    applySettingsDefaults(settings);
    settings.dataPort = 3;
    settings.dataBaud = 115200;
    settings.framingMode = trip.framing;
    settings.transMode = trip.trans;
    settings.dataRateMode = 10;  // 2400 BPS SHORT
    saveSettings(dir.path(), settings);
    Station station(StationOptions(dir.path(), "loopback:channel=poor,snr=25,seed=3"), console);
    station.start();
    host.drain(100, 10);
    host.sendToStation(trip.message);
    std::string received;
    const auto end = std::chrono::steady_clock::now() + 30s;
    // The message, then the end of the transmission: read until the line has been quiet.
    while (std::chrono::steady_clock::now() < end) {
      const std::string more = host.drain(received.size() < trip.message.size() ? 200 : 1500, 100);
      if (more.empty() && received.size() >= trip.message.size()) break;
      received += more;
    }
    station.exit();
    return received;
  }

  TempStationDir dir;
  PtyPair host;
  RecordingConsole console;
};

TEST_P(HostDataPortEndToEnd, TheHostGetsBackExactlyWhatItSent) {
  const RoundTrip& trip = GetParam();
  const std::string received = roundTrip(trip);
  ASSERT_GE(received.size(), trip.message.size()) << console.paneText(PaneId::Event);
  EXPECT_EQ(received.substr(0, trip.message.size()), trip.message);
  for (char c : received.substr(trip.message.size()))
    EXPECT_NE(trip.trailer.find(c), std::string_view::npos) << "unexpected byte " << int(uint8_t(c)) << " after the message";
}

// A host that holds the line with flow control while the message comes in (as a host busy
// elsewhere does) holds up nothing: reception goes on undisturbed, and the whole message waits
// for the host until it lets go.
TEST(HostHoldingTheLine, GetsTheWholeMessageAfterwardsAndReceptionIsNeverHeld) {
  TempStationDir dir;
  PtyPair host;
  RecordingConsole console;
  dir.writeFile("PORTS.DAT", "3 " + host.slavePath() + "\n");
  StationSettings settings{};
  applySettingsDefaults(settings);
  settings.dataPort = 3;
  settings.dataBaud = 115200;
  settings.framingMode = 1;     // SYNC_EOM
  settings.dataRateMode = 10;  // 2400 BPS SHORT
  saveSettings(dir.path(), settings);
  Station station(StationOptions(dir.path(), "loopback:channel=good,seed=3"), console);
  station.start();
  host.drain(100, 10);
  std::string message;
  for (int i = 0; message.size() < 400; ++i) message += "LINE " + std::to_string(i) + " FOR A BUSY HOST\r\n";
  host.holdOutput(true);
  host.sendToStation(message);
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (console.paneText(PaneId::Event).find("EOM Detected Modem Reset") == std::string::npos &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(1s);  // reception goes on after the message
  host.holdOutput(false);
  const std::string received = host.drain(2000, 300);
  station.exit();
  const std::string events = console.paneText(PaneId::Event);
  EXPECT_NE(events.find("EOM Detected Modem Reset"), std::string::npos) << events;
  EXPECT_EQ(received, message) << events;
  EXPECT_EQ(events.find("overrun"), std::string::npos) << events;
  EXPECT_EQ(events.find("lost"), std::string::npos) << events;
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Framings, HostDataPortEndToEnd,
    ::testing::Values(
        // Nothing follows the message: the flush behind the pattern is no part of it.
        RoundTrip{"SyncEomAllByteValues", 1, 0, allByteValues(), ""sv},
        // Start/stop data ends with its NUL terminator; the pattern behind it reaches the host
        // as the deframer reads it (69 5A 9B, D2 5A 9B or DA 4B 13 by the idle bits before it).
        RoundTrip{"AsyncEomText", 2, 0, "ASYNC FROM THE HOST, iZ INCLUDED: 0123456789 <=> ~\r\n",
                  "\0\x69\x5A\x9B\xD2\xDA\x4B\x13"sv},
        RoundTrip{"TransAllByteValues", 1, 1, allByteValues(), ""sv}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rqvel::test

// What a headless station tells systemd when it runs as a Type=notify service, heard on a
// fake NOTIFY_SOCKET: READY with the first audio block, watchdog pings once a tick, the
// receiver's state whenever it changes, STOPPING at the end; nothing outside systemd.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/station_settings.h"
#include "console/recording_console.h"
#include "console/temp_station_dir.h"
#include "station/service_notifier.h"
#include "support/child_process.h"
#include "support/fake_notify_socket.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = ServiceNotifier::Clock;

// The service manager's environment for this process, as systemd sets it for a service.
class ServiceEnvironment {
 public:
  ServiceEnvironment(const std::string& socket, const char* watchdogUs) {
    if (!socket.empty()) setenv("NOTIFY_SOCKET", socket.c_str(), 1);
    if (watchdogUs) setenv("WATCHDOG_USEC", watchdogUs, 1);
  }
  ~ServiceEnvironment() {
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");
  }
};

struct ServiceNotifierTest : ::testing::Test {
  FakeNotifySocket manager;
  Clock::time_point now{};
  std::string status = "RX NO DCD | TX IDLE";
  int statusReads = 0;

  ServiceNotifier notifier() {
    return ServiceNotifier([this] { return ++statusReads, status; }, [this] { return now; });
  }
  // What one audio block at `at` (seconds after the start) makes the station send.
  std::vector<std::string> blockAt(ServiceNotifier& n, double at) {
    now = Clock::time_point{} + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at));
    n.audioBlock(nullptr, nullptr, 0);
    return manager.receive(20ms);
  }
};

using Messages = std::vector<std::string>;

TEST_F(ServiceNotifierTest, ReadyWithTheFirstBlockThenOnePingATickAndTheStateWhenItChanges) {
  ASSERT_TRUE(manager.ok());
  ServiceEnvironment env(manager.path(), "2000000");  // WatchdogSec=2: a ping every 0.5 s
  ServiceNotifier n = notifier();
  EXPECT_EQ(n.tick(), 500ms);
  EXPECT_EQ(blockAt(n, 0.0), Messages{"READY=1\nSTATUS=RX NO DCD | TX IDLE\n"});
  EXPECT_EQ(blockAt(n, 0.2), Messages{});
  EXPECT_EQ(blockAt(n, 0.5), Messages{"WATCHDOG=1\n"}) << "an unchanged state is not sent again";
  status = "RX 600 BPS LONG DATA, SNR 18 db | TX IDLE";
  EXPECT_EQ(blockAt(n, 0.7), Messages{}) << "the state is read once a tick, not every block";
  EXPECT_EQ(blockAt(n, 1.0), Messages{"WATCHDOG=1\nSTATUS=RX 600 BPS LONG DATA, SNR 18 db | TX IDLE\n"});
  EXPECT_EQ(statusReads, 3);

  n.stopping();
  EXPECT_EQ(manager.receive(20ms), Messages{"STOPPING=1\nSTATUS=Station ending: radio unkeyed, settings being saved\n"});
  status = "RX NO DCD | TX IDLE";
  EXPECT_EQ(blockAt(n, 1.5), Messages{"WATCHDOG=1\n"}) << "pings go on while the station ends, its status stays";
}

TEST_F(ServiceNotifierTest, WithoutAWatchdogOnlyReadinessAndStateAreSent) {
  ASSERT_TRUE(manager.ok());
  ServiceEnvironment env(manager.path(), nullptr);
  ServiceNotifier n = notifier();
  EXPECT_EQ(n.tick(), 1s);
  EXPECT_EQ(blockAt(n, 0.0), Messages{"READY=1\nSTATUS=RX NO DCD | TX IDLE\n"});
  EXPECT_EQ(blockAt(n, 1.0), Messages{});
  status = "RX NO DCD | TX TRANSMIT";
  EXPECT_EQ(blockAt(n, 2.0), Messages{"STATUS=RX NO DCD | TX TRANSMIT\n"});
}

TEST_F(ServiceNotifierTest, TheTickIsAQuarterOfTheWatchdogLimitAndAtMostASecond) {
  ASSERT_TRUE(manager.ok());
  const std::pair<const char*, Clock::duration> cases[] = {
      {"400000", 100ms}, {"4000000", 1s}, {"60000000", 1s}, {"0", 1s}};
  for (const auto& [watchdogUs, tick] : cases) {
    ServiceEnvironment env(manager.path(), watchdogUs);
    EXPECT_EQ(notifier().tick(), tick) << "WATCHDOG_USEC=" << watchdogUs;
  }
}

TEST_F(ServiceNotifierTest, OutsideAServiceNothingIsSentNorTheStateRead) {
  ASSERT_TRUE(manager.ok());
  ServiceEnvironment env("", "2000000");
  ServiceNotifier n = notifier();
  for (double at : {0.0, 0.5, 1.0}) EXPECT_EQ(blockAt(n, at), Messages{});
  n.stopping();
  EXPECT_EQ(manager.receive(20ms), Messages{});
  EXPECT_EQ(statusReads, 0);
}

TEST(StationStatusLine, TheReceiverAndTransmitterAsTheStatusFieldsShowThem) {
  struct Case {
    std::vector<std::pair<StatusFieldId, std::string>> fields;
    std::string line;
  };
  const Case cases[] = {
      {{}, "RX NO DCD | TX IDLE"},
      {{{StatusFieldId::RxMode, "NO DCD"}, {StatusFieldId::State, "IDLE"}, {StatusFieldId::Status, "  IDLE  "}},
       "RX NO DCD | TX IDLE"},
      {{{StatusFieldId::RxMode, "NO DCD"}, {StatusFieldId::Snr, "-79 db"}, {StatusFieldId::FreqError, "50.0 Hz"}},
       "RX NO DCD | TX IDLE"},
      {{{StatusFieldId::RxMode, "600 BPS LONG"},
        {StatusFieldId::State, "DATA"},
        {StatusFieldId::Snr, " 18 db"},
        {StatusFieldId::FreqError, "-1.2 Hz"},
        {StatusFieldId::Status, "  IDLE  "}},
       "RX 600 BPS LONG DATA, SNR 18 db, -1.2 Hz | TX IDLE"},
      {{{StatusFieldId::RxMode, "NO DCD"}, {StatusFieldId::Status, "TRANSMIT"}}, "RX NO DCD | TX TRANSMIT"},
      {{{StatusFieldId::Status, " BUFFERING ->->"}}, "RX NO DCD | TX BUFFERING ->->"},
  };
  for (const Case& c : cases) {
    RecordingConsole console;
    for (const auto& [field, text] : c.fields) console.setStatusField(field, text);
    EXPECT_EQ(stationStatusLine(console), c.line);
  }
}

// The installed program as systemd runs it: the notify socket and the watchdog in its
// environment, a message sent while it runs, SIGTERM to end it.
TEST(ServiceNotifierStation, HeadlessStationIsReadyPingsShowsItsStateAndSaysItIsStopping) {
  FakeNotifySocket manager;
  ASSERT_TRUE(manager.ok());
  TempStationDir dir;
  StationSettings settings{};
  applySettingsDefaults(settings);
  settings.mmiCli = 0;
  settings.framingMode = 1;    // SYNC_EOM
  settings.dataRateMode = 10;  // 2400 BPS SHORT: a short preamble keeps the test quick
  saveSettings(dir.path(), settings);
  ChildProcess station({RQVEL_BIN, "--headless", "--station", dir.path().string(), "--audio", "loopback"},
                       {"NOTIFY_SOCKET=" + manager.path(), "WATCHDOG_USEC=400000"});
  ASSERT_TRUE(station.started());

  std::vector<std::string> seen;
  ASSERT_TRUE(manager.waitFor("READY=1", 10s, seen)) << station.output();
  EXPECT_NE(seen.back().find("STATUS=RX NO DCD | TX IDLE"), std::string::npos) << seen.back();
  seen.clear();
  ASSERT_TRUE(manager.waitFor("WATCHDOG=1", 2s, seen));
  ASSERT_TRUE(manager.waitFor("WATCHDOG=1", 2s, seen)) << "pings go on while the audio runs";

  station.write("SERVICE STATUS TEST\n");
  EXPECT_TRUE(manager.waitFor("TX TRANSMIT", 10s, seen));
  // The loopback brings the transmission back: the receiver's mode shows while it decodes.
  EXPECT_TRUE(manager.waitFor("RX 2400 BPS SHORT", 10s, seen));

  station.signal(SIGTERM);
  EXPECT_TRUE(manager.waitFor("STOPPING=1", 10s, seen));
  EXPECT_EQ(station.wait(10s), 0) << station.output();
}

// The unit runs "rqvel --headless --station %f" for the folder its instance names: a folder
// that is not there fails the unit with the station's word for it, and exit status 2 keeps
// systemd from starting it again and again. It never says it is ready.
TEST(ServiceNotifierStation, AMissingStationFolderFailsWithExitTwoNamingTheFolder) {
  FakeNotifySocket manager;
  ASSERT_TRUE(manager.ok());
  TempStationDir dir;
  const std::string missing = (dir.path() / "srv" / "rqvel" / "hf2").string();
  ChildProcess station({RQVEL_BIN, "--headless", "--station", missing}, {"NOTIFY_SOCKET=" + manager.path()});
  EXPECT_EQ(station.wait(10s), 2);
  EXPECT_NE(station.output().find("rqvel: the station folder " + missing + " does not exist"), std::string::npos)
      << station.output();
  EXPECT_EQ(manager.receive(), Messages{});
}

}  // namespace
}  // namespace rqvel::test

// A headless station whose radio is Hamlib's dummy behind a rigctld the test starts: not keyed
// at start, keyed for a transmission, unkeyed when a signal ends the station mid-transmission,
// unkeyed at open after a station was killed while keyed, and found again when the daemon is
// restarted or comes up after the station.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "common/station_settings.h"
#include "console/temp_station_dir.h"
#include "modem/modem_types.h"
#include "radio/radio_models.h"
#include "support/child_process.h"
#include "support/rigctld_process.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;

class HamlibStation : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp and the test body does not run, so a machine without rigctld
    // reports a skip, not a failure.
    if (!std::filesystem::exists(kRigctld)) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
    ASSERT_TRUE(daemon.ready());
    applySettingsDefaults(settings);
    settings.mmiCli = 0;
    settings.framingMode = SYNC_EOM;
    settings.dataRateMode = 1;  // 75 BPS LONG: long enough to interrupt
    settings.radioModel = kHamlibModelCode;
    settings.pttMethod = kPttCatOnly;
    saveSettings(dir.path(), settings);
    dir.writeFile("HAMLIB.DAT", "rigctld=" + daemon.endpoint() + "\n");
  }

  // Polls the daemon about every 20 ms; false means the state was not seen before the timeout.
  bool waitForPtt(const std::string& state, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (daemon.ask("t") == state) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  std::unique_ptr<ChildProcess> startStation() {
    auto station = std::make_unique<ChildProcess>(
        std::vector<std::string>{RQVEL_BIN, "--headless", "--station", dir.path().string(), "--audio", "loopback"});
    EXPECT_TRUE(station->waitForOutput("STARTUP.DAT", 10s)) << station->output();
    return station;
  }

  // Waits until `text` appears in the station's output after position `from`.
  static bool waitForOutputAfter(ChildProcess& station, const std::string& text, std::size_t from,
                                 std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      station.waitForOutput(text + "\x01", 100ms);  // reads what comes meanwhile
      if (station.output().find(text, from) != std::string::npos) return true;
    }
    return false;
  }

  static constexpr const char* kMessage = "A MESSAGE THAT TAKES A WHILE AT SEVENTY FIVE BITS PER SECOND\n";

  RigctldProcess daemon;
  TempStationDir dir;
  StationSettings settings{};
};

TEST_F(HamlibStation, KeyedForTheTransmissionAndUnkeyedBySigtermMidTransmission) {
  ChildProcess station({RQVEL_BIN, "--headless", "--station", dir.path().string(), "--audio", "loopback"});
  ASSERT_TRUE(station.waitForOutput("STARTUP.DAT", 10s)) << station.output();
  EXPECT_NE(station.output().find("Hamlib: rigctld " + daemon.endpoint() + " open"), std::string::npos)
      << station.output();
  EXPECT_EQ(daemon.ask("t"), "0");
  // 60 characters at 8 bits are 480 bits, or 6.4 s at 75 bits per second before any preamble, so
  // an unkeying within 1 s of the signal cannot be the message's normal end.
  station.write("A MESSAGE THAT TAKES A WHILE AT SEVENTY FIVE BITS PER SECOND\n");
  ASSERT_TRUE(waitForPtt("1", 5s)) << station.output();
  const auto signalled = std::chrono::steady_clock::now();
  station.signal(SIGTERM);
  // Waiting longer than the 1 s limit below tells a late release from none.
  EXPECT_TRUE(waitForPtt("0", 2s)) << "the radio was left keyed";
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 1s);
  EXPECT_EQ(station.wait(10s), 0) << station.output();
}

// SIGKILL (or the OOM killer) gives the station no chance to unkey; with Restart=on-failure the
// next start must do it.
TEST_F(HamlibStation, AStationKilledWhileKeyedUnkeysTheRadioWhenStartedAgain) {
  {
    auto station = startStation();
    station->write(kMessage);
    ASSERT_TRUE(waitForPtt("1", 5s)) << station->output();
    station->signal(SIGKILL);
    EXPECT_EQ(station->wait(5s), 128 + SIGKILL);
  }
  ASSERT_EQ(daemon.ask("t"), "1") << "nothing unkeyed the radio of the killed station";
  auto again = startStation();
  EXPECT_TRUE(waitForPtt("0", 2s)) << "the restarted station left the radio keyed\n" << again->output();
}

// rigctld restarted under a running station: the link is found lost while the station is idle
// and made again, and the next message keys the radio as before.
TEST_F(HamlibStation, ARestartedDaemonIsReachedAgainAndKeysTheNextMessage) {
  auto station = startStation();
  ASSERT_TRUE(daemon.restart());
  ASSERT_TRUE(station->waitForOutput("Hamlib: rigctld " + daemon.endpoint() + " lost", 15s)) << station->output();
  ASSERT_TRUE(station->waitForOutput("trying to reach it again", 1s)) << station->output();
  const std::size_t lostAt = station->output().rfind(" lost ");
  ASSERT_TRUE(waitForOutputAfter(*station, "rigctld " + daemon.endpoint() + " open", lostAt, 30s)) << station->output();
  station->write(kMessage);
  EXPECT_TRUE(waitForPtt("1", 10s)) << "the message after the restart went out unkeyed\n" << station->output();
  station->signal(SIGTERM);
  EXPECT_TRUE(waitForPtt("0", 2s));
  EXPECT_EQ(station->wait(10s), 0) << station->output();
}

// A daemon that is not up yet when the station starts (started later at boot): messages are
// refused, not sent unkeyed, until the station has reached it.
TEST_F(HamlibStation, UntilTheDaemonIsUpMessagesAreRefusedNotSentUnkeyed) {
  daemon.stop();
  auto station = startStation();
  station->write("REFUSED\n");
  ASSERT_TRUE(station->waitForOutput("Transmit refused: PTT path down: the Hamlib radio (rigctld " + daemon.endpoint() +
                                         ") is not connected",
                                     10s))
      << station->output();
  EXPECT_EQ(station->output().find("TRANSMIT"), std::string::npos) << "a refused message was transmitted";
  ASSERT_TRUE(daemon.restart());
  ASSERT_TRUE(station->waitForOutput("rigctld " + daemon.endpoint() + " open", 30s)) << station->output();
  station->write(kMessage);
  EXPECT_TRUE(waitForPtt("1", 10s)) << station->output();
  station->signal(SIGTERM);
  EXPECT_EQ(station->wait(10s), 0) << station->output();
}

}  // namespace
}  // namespace rqvel::test

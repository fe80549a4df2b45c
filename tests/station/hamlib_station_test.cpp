// A headless station whose radio is Hamlib's dummy behind a rigctld the test starts: not keyed
// at start, keyed for a transmission, unkeyed when a signal ends the station mid-transmission.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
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

  bool waitForPtt(const std::string& state, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (daemon.ask("t") == state) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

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
  station.write("A MESSAGE THAT TAKES A WHILE AT SEVENTY FIVE BITS PER SECOND\n");
  ASSERT_TRUE(waitForPtt("1", 5s)) << station.output();
  const auto signalled = std::chrono::steady_clock::now();
  station.signal(SIGTERM);
  EXPECT_TRUE(waitForPtt("0", 2s)) << "the radio was left keyed";
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 1s);
  EXPECT_EQ(station.wait(10s), 0) << station.output();
}

}  // namespace
}  // namespace rqvel::test

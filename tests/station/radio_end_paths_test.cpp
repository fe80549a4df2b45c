// The radio's key across the ways a station ends and starts, through the real program: a host on
// a pseudo-terminal data port sends a long message, a built-in CAT radio (model 5, "TX;" and
// "RX;") on another pseudo-terminal is keyed for it, and the station is ended by a signal,
// killed outright, or told to kill the transmission.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "common/station_settings.h"
#include "console/temp_station_dir.h"
#include "hostport/pty_pair.h"
#include "modem/modem_types.h"
#include "radio/radio_models.h"
#include "support/child_process.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kPttOn = "TX;";
constexpr const char* kPttOff = "RX;";
constexpr const char* kLongMessage = "A HOST MESSAGE THAT TAKES A WHILE AT SEVENTY FIVE BITS PER SECOND\r\n";

// The window on Qt's offscreen platform, its settings and runtime files in the station folder.
void useOffscreenWindowIn(const TempStationDir& dir) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
}

// A window on loopback audio in `dir`, sent SIGTERM two seconds after it was started.
std::unique_ptr<ChildProcess> windowEndedBySigterm(const TempStationDir& dir) {
  useOffscreenWindowIn(dir);
  auto station = std::make_unique<ChildProcess>(
      std::vector<std::string>{RQVEL_BIN, "--station", dir.path().string(), "--audio", "loopback"});
  std::this_thread::sleep_for(2s);
  station->signal(SIGTERM);
  return station;
}

class RadioEndPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cat.ok() && host.ok());
    dir.writeFile("PORTS.DAT", "5 " + cat.slavePath() + "\n3 " + host.slavePath() + "\n");
    // What the radio's closing script sends shows that it ran. The other two scripts exist, or
    // the window would stop its start-up at their "FILE NOT FOUND" boxes.
    dir.writeFile("SHUTDOWN.DAT", "RADCMD BYE;\n");
    dir.writeFile("CONFIG.DAT", "");
    dir.writeFile("STARTUP.DAT", "");
    applySettingsDefaults(settings);
    const RadioModel* flex = findRadioModel(5);
    ASSERT_NE(flex, nullptr);
    settings.radioModel = 5;
    settings.catPort = 5;
    settings.catBaud = flex->baud;
    settings.catDataBits = static_cast<uint8_t>(flex->dataBits);
    settings.catParity = flex->parity;
    settings.catStopBits = static_cast<uint8_t>(flex->stopBits);
    settings.pttMethod = kPttCatOnly;
    settings.dataPort = 3;
    settings.dataBaud = 115200;
    settings.framingMode = SYNC_EOM;
    settings.dataRateMode = 8;  // 600 BPS LONG, until the host asks for 75 BPS LONG
    saveSettings(dir.path(), settings);
  }

  std::unique_ptr<ChildProcess> start(bool window) {
    std::vector<std::string> argv{RQVEL_BIN, "--station", dir.path().string(), "--audio", "loopback"};
    if (!window) argv.insert(argv.begin() + 1, "--headless");
    auto station = std::make_unique<ChildProcess>(argv);
    // Up once the host is answered: the ports are open and the start-up is over.
    const auto until = Clock::now() + 15s;
    std::string answer;
    const std::string reply = "<<CMD:VER?>>v200b1000tb1001";
    while (Clock::now() < until && answer.find(reply) == std::string::npos) {
      host.sendToStation("<<CMD:VER?>>");
      answer += host.drain(300, 20);
    }
    EXPECT_NE(answer.find(reply), std::string::npos) << "the station never answered its host";
    catSeen();
    return station;
  }

  // Everything the radio has been sent so far, kept in `cat`.
  std::string catSeen() {
    catBytes += cat.drain(20, 5);
    return catBytes;
  }

  // Waits until the radio has been sent `text` after position `from`; the time it was seen.
  bool waitForCat(const std::string& text, std::size_t from, std::chrono::milliseconds timeout, Clock::time_point* when = nullptr) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      catBytes += cat.drain(5, 2);
      if (catBytes.find(text, from) != std::string::npos) {
        if (when) *when = Clock::now();
        return true;
      }
    }
    return false;
  }

  void hostSendsLongMessage() {
    host.sendToStation("<<CMD:DATA RATE>>75L");
    std::this_thread::sleep_for(400ms);
    host.drain(50, 10);
    host.sendToStation(kLongMessage);
  }

  TempStationDir dir;
  StationSettings settings{};
  PtyPair cat;
  PtyPair host;
  std::string catBytes;
};

// A desktop logout (SIGHUP), a closed terminal, `kill` or Ctrl-C end the window as EXIT does:
// the radio unkeyed at once, the closing script run, the settings changed meanwhile saved.
class WindowEndSignal : public RadioEndPaths, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
#ifndef RQVEL_HAVE_WINDOW
    GTEST_SKIP() << "built without the window";
#endif
    useOffscreenWindowIn(dir);
    RadioEndPaths::SetUp();
  }
};

TEST_P(WindowEndSignal, UnkeysAtOnceThenEndsAsExitDoes) {
  auto station = start(true);
  hostSendsLongMessage();
  const std::size_t before = catBytes.size();
  ASSERT_TRUE(waitForCat(kPttOn, before, 15s)) << "never keyed: " << catSeen() << "\n" << station->output();
  const std::size_t keyedAt = catBytes.find(kPttOn, before);

  const auto signalled = Clock::now();
  station->signal(GetParam());
  Clock::time_point unkeyed{};
  ASSERT_TRUE(waitForCat(kPttOff, keyedAt, 2s, &unkeyed)) << "the radio was left keyed: " << catSeen();
  EXPECT_LT(unkeyed - signalled, 500ms);
  EXPECT_EQ(station->wait(15s), 0) << station->output();
  EXPECT_TRUE(waitForCat("BYE;", keyedAt, 1s)) << "SHUTDOWN.DAT did not run: " << catSeen();
  const std::string sent = catSeen();
  EXPECT_LT(sent.rfind(kPttOn), sent.rfind(kPttOff)) << "the last PTT command keyed the radio: " << sent;
  StationSettings saved{};
  ASSERT_EQ(loadSettings(dir.path(), saved), SettingsLoadResult::Loaded);
  EXPECT_EQ(saved.dataRateMode, 1) << "the data rate the host set was not saved";
}

// Nobody may be there to close a box when a logout or a service manager ends the window: a
// settings file that cannot be written is said on standard error instead.
TEST(WindowEndedBySignal, ASettingsFileThatCannotBeWrittenDoesNotHoldUpTheEnd) {
#ifndef RQVEL_HAVE_WINDOW
  GTEST_SKIP() << "built without the window";
#endif
  TempStationDir dir;
  for (const char* script : {"CONFIG.DAT", "STARTUP.DAT", "SHUTDOWN.DAT"}) dir.writeFile(script, "");
  std::filesystem::create_directory(dir.path() / "VEL.DAT");  // unwritable, even for root
  const auto station = windowEndedBySigterm(dir);
  EXPECT_EQ(station->wait(10s), 0) << "the end waited for a box nobody will close\n" << station->output();
  EXPECT_NE(station->output().find("rqvel: Save Settings: VEL.DAT could not be written"), std::string::npos)
      << station->output();
}

// A window whose start-up waits in a box (here "FILE NOT FOUND" for the missing CONFIG.DAT)
// ends on a signal all the same, and starts nothing more.
TEST(WindowEndedBySignal, ABoxWaitingAtStartDoesNotHoldUpTheEnd) {
#ifndef RQVEL_HAVE_WINDOW
  GTEST_SKIP() << "built without the window";
#endif
  TempStationDir dir;
  const auto station = windowEndedBySigterm(dir);
  EXPECT_EQ(station->wait(10s), 0) << "the end waited for the start-up's box\n" << station->output();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "VERSION.DAT")) << "the start-up went on after the end";
}

// Nor does the end's own box: SHUTDOWN.DAT missing is said on standard error.
TEST(WindowEndedBySignal, TheEndsOwnBoxesGoToStandardError) {
#ifndef RQVEL_HAVE_WINDOW
  GTEST_SKIP() << "built without the window";
#endif
  TempStationDir dir;
  for (const char* script : {"CONFIG.DAT", "STARTUP.DAT"}) dir.writeFile(script, "");
  const auto station = windowEndedBySigterm(dir);
  EXPECT_EQ(station->wait(10s), 0) << "the end waited for its own box\n" << station->output();
  EXPECT_NE(station->output().find("rqvel: FILE NOT FOUND: " + (dir.path() / "SHUTDOWN.DAT").string()), std::string::npos)
      << station->output();
}

INSTANTIATE_TEST_SUITE_P(Signals, WindowEndSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// SIGKILL (or the OOM killer) leaves the radio keyed; a station started again (Restart=on-failure)
// unkeys it when it opens the CAT port, not at the end of its next transmission.
TEST_F(RadioEndPaths, AStationKilledWhileKeyedUnkeysTheRadioWhenStartedAgain) {
  {
    auto station = start(false);
    hostSendsLongMessage();
    ASSERT_TRUE(waitForCat(kPttOn, 0, 15s)) << station->output();
    station->signal(SIGKILL);
    EXPECT_EQ(station->wait(5s), 128 + SIGKILL);
  }
  const std::size_t killedAt = catSeen().size();
  const std::size_t lastOff = catBytes.rfind(kPttOff);
  ASSERT_TRUE(lastOff == std::string::npos || lastOff < catBytes.rfind(kPttOn)) << "the killed station unkeyed";
  auto again = start(false);
  EXPECT_TRUE(waitForCat(kPttOff, killedAt, 3s)) << "the restarted station left the radio keyed: " << catSeen();
  again->signal(SIGTERM);
  EXPECT_EQ(again->wait(10s), 0);
}

// After a kill the next message must key the radio again (the kill closes the CAT port).
TEST_F(RadioEndPaths, TheMessageAfterAKillIsKeyed) {
  auto station = start(false);
  hostSendsLongMessage();
  ASSERT_TRUE(waitForCat(kPttOn, 0, 15s)) << station->output();
  host.sendToStation("<<CMD:KILLTX>>");
  ASSERT_TRUE(station->waitForOutput("Radio CAT Port reopened after the kill", 10s)) << station->output();
  const std::size_t killedAt = catSeen().size();
  EXPECT_LT(catBytes.rfind(kPttOn), catBytes.rfind(kPttOff));
  host.drain(200, 20);
  host.sendToStation("THE NEXT MESSAGE\r\n");
  EXPECT_TRUE(waitForCat(kPttOn, killedAt, 15s)) << "the next message went out unkeyed: " << catSeen() << "\n"
                                                  << station->output();
  station->signal(SIGTERM);
  EXPECT_EQ(station->wait(10s), 0);
}

}  // namespace
}  // namespace rqvel::test

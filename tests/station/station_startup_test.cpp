// The station's start-up and shutdown in their order, through a recording console.
#include <gtest/gtest.h>

#include "support/remote_station_folder.h"
#include "console/operator_console.h"
#include "console/recording_console.h"
#include "console/temp_station_dir.h"
#include "hostport/pty_pair.h"
#include "hostport/station_ports.h"
#include "modem/modem_core.h"
#include "station/station.h"
#include "audio/sound_device_setup.h"

#include <atomic>
#include <thread>

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;

// Starts a Station with loopback audio on a temporary folder and checks what it leaves in a
// RecordingConsole and in that folder's files. A test writes the scripts and settings it needs
// before start(), which acts on them; captions, status fields, pane states and focus are read
// afterwards. The shutdown test goes on through exit() or closeFromTitleBar(), then destroy(), and
// loads the saved settings back. The fixture owns a folder and a console, so both outlive a
// station created in the test body.
class StationStartup : public ::testing::Test {
 protected:
  std::unique_ptr<Station> makeStation() {
    return std::make_unique<Station>(StationOptions{dir.path(), "loopback"}, console);
  }
  std::vector<std::string> boxCaptions() const {
    std::vector<std::string> captions;
    for (const RecordedBox& box : console.boxes()) captions.push_back(box.caption);
    return captions;
  }

  TempStationDir dir;
  RecordingConsole console;
};

TEST_F(StationStartup, AnEmptyFolderStartsInLocalControlWithTheDefaults) {
  auto station = makeStation();
  station->start();
  // Comparing the whole list also fixes the order, CONFIG.DAT before STARTUP.DAT, and shows that
  // no other absent file raises a box.
  EXPECT_EQ(boxCaptions(), (std::vector<std::string>{"FILE NOT FOUND", "FILE NOT FOUND"}));
  EXPECT_EQ(console.boxes()[0].text, (dir.path() / "CONFIG.DAT").string());
  EXPECT_EQ(console.boxes()[1].text, (dir.path() / "STARTUP.DAT").string());
  // The trailing space brings this text to 23 characters, the length of the remote caption.
  EXPECT_EQ(console.statusField(StatusFieldId::ControlMode), "[LOCAL CONTROL ACTIVE] ");
  EXPECT_EQ(console.controlText(ControlId::FramingSelector), "ASYNC_EOM");
  EXPECT_EQ(console.statusField(StatusFieldId::TxMode), "600 BPS LONG");
  EXPECT_EQ(console.controlText(ControlId::CarrierSelector), "1800");
  // The selector and the modem are checked apart: showing 1800 does not prove that the carrier was
  // set.
  EXPECT_EQ(station->modem().carrierFrequency(), 1800);
  EXPECT_FALSE(station->ports().isCatPortOpen());
  EXPECT_FALSE(station->ports().isDataPortOpen());
  EXPECT_EQ(console.statusField(StatusFieldId::RxMode), "NO DCD");
  EXPECT_EQ(console.statusField(StatusFieldId::Status), "  IDLE  ");
  EXPECT_EQ(console.focus(), PaneId::Transmit);
  EXPECT_EQ(console.paneVisible(PaneId::Transmit), 1);
  EXPECT_EQ(console.paneVisible(PaneId::Event), 0);
  EXPECT_EQ(dir.readFile("VERSION.DAT"), "v200b1000tb1001\r\n");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "VEL.DAT"));
}

TEST_F(StationStartup, ScriptsRunInTheirPlaceAndVersionFileIsRewrittenEveryStart) {
  // STARTUP.DAT runs before the controls are filled, so the layout follows what it chose.
  dir.writeFile("CONFIG.DAT", "# nothing\r\n");
  dir.writeFile("STARTUP.DAT", "ENABLE STATUS\r\n");
  // Stale content shows that the file is replaced, neither kept nor appended to.
  dir.writeFile("VERSION.DAT", "old");
  auto station = makeStation();
  station->start();
  EXPECT_TRUE(console.boxes().empty());
  EXPECT_EQ(station->settings().eventPaneShown, 1);
  EXPECT_EQ(console.paneVisible(PaneId::Event), 1);
  EXPECT_EQ(dir.readFile("VERSION.DAT"), "v200b1000tb1001\r\n");
}

TEST_F(StationStartup, AnOpenDataPortStartsInRemoteControl) {
  // Declared before the station, so the terminal pair is still open while the station is
  // destroyed.
  PtyPair data;
  ASSERT_TRUE(data.ok());
  prepareRemoteStation(dir, data.slavePath(), 19200);
  auto station = makeStation();
  station->start();
  EXPECT_EQ(console.statusField(StatusFieldId::ControlMode), "[REMOTE CONTROL ACTIVE]");
  const std::vector<std::string> lines = console.eventMessages();
  // Stops the test on a wrong count, as lines[4] could then read outside the vector.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Remote Port Active: No errors on program start. \r\n");
  EXPECT_EQ(lines[4], "Modem State IDLE: Hunting Preamble Detection... \r\n");
  EXPECT_EQ(console.focus(), PaneId::CommandBox);
  EXPECT_EQ(console.paneVisible(PaneId::Receive), 0);
  EXPECT_EQ(console.paneVisible(PaneId::Transmit), 0);
  EXPECT_EQ(console.controlVisible(ControlId::Send), 0);
  EXPECT_EQ(console.controlVisible(ControlId::GrabLast), 0);
}

TEST_F(StationStartup, ExitRunsShutdownScriptTitleBarCloseDoesNotButBothSaveTheSettings) {
  for (bool titleBar : {false, true}) {
    SCOPED_TRACE(titleBar ? "title bar" : "EXIT");
    // A fresh folder for each pass: in a shared one, the 1234 saved by the first pass would
    // satisfy the check even if the second saved nothing.
    TempStationDir folder;
    folder.writeFile("SHUTDOWN.DAT", "MACRO MISSING\r\n");  // leaves a FILE NOT FOUND box when it runs
    RecordingConsole view;
    {
      Station station(StationOptions{folder.path(), "loopback"}, view);
      station.start();
      station.settings().berThreshold = 1234;
      // Drops the boxes from start-up, so the search below sees just those raised while closing.
      view.clear();
      if (titleBar) station.closeFromTitleBar();
      else station.exit();
      station.destroy();
    }
    bool shutdownRan = false;
    for (const RecordedBox& box : view.boxes())
      shutdownRan = shutdownRan || box.text.find("MISSING") != std::string::npos;
    // EXIT, with titleBar false, expects the script's box; the title bar expects none.
    EXPECT_EQ(shutdownRan, !titleBar);
    StationSettings saved{};
    EXPECT_EQ(loadSettings(folder.path(), saved), SettingsLoadResult::Loaded);
    EXPECT_EQ(saved.berThreshold, 1234);
  }
}

TEST_F(StationStartup, ADamagedSettingsFileIsKeptBesideTheRepairedOneWithAnEventLine) {
  dir.writeFile("VEL.DAT", std::string(500, '\x07'));
  auto station = makeStation();
  station->start();
  const std::vector<std::string> lines = console.eventMessages();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "VEL.DAT is damaged (500 bytes, a record has 816): the settings are back to their defaults; "
                      "the damaged file is kept as VEL.DAT.damaged\r\n");
  EXPECT_EQ(dir.readFile("VEL.DAT.damaged"), std::string(500, '\x07'));
  StationSettings repaired{};
  EXPECT_EQ(loadSettings(dir.path(), repaired), SettingsLoadResult::Loaded);
}

TEST_F(StationStartup, SettingsThatCannotBeSavedAtTheEndAreSaidSoInABox) {
  auto station = makeStation();
  station->start();
  station->settings().berThreshold = 1234;
  // The folder stops taking the file (read-only, full, or as here something in its place).
  std::filesystem::remove(dir.path() / "VEL.DAT");
  std::filesystem::create_directories(dir.path() / "VEL.DAT" / "in-the-way");
  console.clear();
  station->exit();
  station->destroy();
  const std::vector<std::string> captions = boxCaptions();
  ASSERT_FALSE(captions.empty());
  ASSERT_EQ(captions.back(), "Save Settings");
  EXPECT_EQ(console.boxes().back().text, "VEL.DAT could not be written (Is a directory): the settings of this run are lost");
}

// Counts the transmissions the station shows.
class TransmissionCountingConsole : public RecordingConsole {
 public:
  void showTransmitState(int on) override {
    RecordingConsole::showTransmitState(on);
    if (on == 1) ++started;
  }
  std::atomic<int> started{0};
};

TEST(StationTransmitQueue, DroppedFilesAnsweredYesGoOneAfterAnotherAndAKillStopsTheRest) {
  for (const bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "killed during the first" : "left to run");
    TempStationDir folder;
    std::vector<std::filesystem::path> files;
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
      folder.writeFile(name, std::string("FILE ") + name + "\r\n");
      files.push_back(folder.path() / name);
    }
    StationSettings settings{};
    applySettingsDefaults(settings);
    settings.dataRateMode = 10;  // 2400 BPS SHORT
    saveSettings(folder.path(), settings);
    TransmissionCountingConsole view;
    for (int i = 0; i < 3; ++i) view.queueAnswer(MessageBoxAnswer::Yes);
    // Nothing comes in: the receiver stays idle, so the kill is taken. Played in real time
    // when killed, so that the first file is still on the air.
    const std::string audio = "file:out=" + (folder.path() / "air.wav").string() + (kill ? "" : ",fast");
    Station station(StationOptions{folder.path(), audio}, view);
    station.start();
    station.console().onFilesDropped(files);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (view.started == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    ASSERT_EQ(view.started, 1);
    if (kill) station.console().onButtonPressed(ControlId::Kill);
    const int expected = kill ? 1 : 3;
    while (view.started < expected && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    // Long enough for a next file to have started.
    std::this_thread::sleep_for(kill ? 2s : 0s);
    while (station.modem().isTransmitBusy() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(view.started, expected);
    EXPECT_EQ(station.transmitQueue().waiting(), 0u);
    for (const std::string& line : view.eventMessages()) EXPECT_EQ(line.find("refused"), std::string::npos) << line;
    station.exit();
    station.destroy();
  }
}

// A console whose sound dialog picks another backend and presses OK.
class BackendChoosingConsole : public RecordingConsole {
 public:
  explicit BackendChoosingConsole(std::string spec) : spec_(std::move(spec)) {}
  bool runSoundDeviceSetup(SoundDeviceSetup& setup) override {
    std::string error;
    // The dialog reports OK just when chooseAudioSpec succeeds; the error text is dropped.
    return setup.chooseAudioSpec(spec_, error);
  }

 private:
  std::string spec_;
};

TEST_F(StationStartup, TheSoundDialogSwitchesTheAudioBackend) {
  const std::filesystem::path recording = dir.path() / "played.wav";
  BackendChoosingConsole view("file:out=" + recording.string());
  Station station(StationOptions{dir.path(), "loopback"}, view);
  station.start();
  EXPECT_FALSE(std::filesystem::exists(recording));
  station.console().onButtonPressed(ControlId::SoundSetup);
  EXPECT_TRUE(station.audioRunning());
  // The file may appear after the button handler returns, so this polls up to 100 times at 10 ms,
  // about a second.
  for (int i = 0; i < 100 && !std::filesystem::exists(recording); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(recording));  // the file backend is playing
  station.exit();
  station.destroy();
}

}  // namespace
}  // namespace rqvel::test

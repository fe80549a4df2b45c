// Faults a whole station must live through while nobody watches: the sound card unplugged in
// the middle of a transmission, a sound driver call that hangs, a serial device pulled out.
// The radio (ICOM, keyed by CAT commands on a pseudo-terminal) must not be left keyed.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/loopback_device.h"
#include "console/operator_console.h"
#include "console/recording_console.h"
#include "console/temp_station_dir.h"
#include "hostport/pty_pair.h"
#include "hostport/station_ports.h"
#include "modem/modem_core.h"
#include "radio/radio_commands.h"
#include "station/station.h"
#include "support/radio_bytes.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string catBytes(RadioAction action) { return rqvel::test::catBytes(13, action); }

// What the test does to the sound card: pull it out (no more input, and it cannot be opened),
// or make the driver's output call hang.
struct SoundCardFaults {
  std::atomic<bool> unplugged{false};
  std::mutex mutex;
  std::condition_variable cv;
  bool outputHangs = false;
  void setOutputHangs(bool on) {
    {
      std::lock_guard lock(mutex);
      outputHangs = on;
    }
    cv.notify_all();
  }
};

class FaultySoundCard : public AudioDevice {
 public:
  explicit FaultySoundCard(SoundCardFaults& faults) : faults_(faults) {}
  std::vector<DeviceEntry> inputDevices() override { return inner_.inputDevices(); }
  std::vector<DeviceEntry> outputDevices() override { return inner_.outputDevices(); }
  OpenResult openInput(int index, InputHandler handler) override {
    if (faults_.unplugged) return {DeviceError::NoDriver, {}};
    return inner_.openInput(index, [this, handler](AudioBlock* block) {
      if (!faults_.unplugged) handler(block);
    });
  }
  void addInputBlock(AudioBlock* block) override { inner_.addInputBlock(block); }
  void startInput() override { inner_.startInput(); }
  void stopInput() override { inner_.stopInput(); }
  void closeInput() override { inner_.closeInput(); }
  OpenResult openOutput(int index) override {
    if (faults_.unplugged) return {DeviceError::NoDriver, {}};
    return inner_.openOutput(index);
  }
  void writeOutput(const AudioBlock& block) override {
    {
      std::unique_lock lock(faults_.mutex);
      faults_.cv.wait(lock, [this] { return !faults_.outputHangs; });
    }
    inner_.writeOutput(block);
  }
  void resetOutput() override { inner_.resetOutput(); }
  void pauseOutput() override { inner_.pauseOutput(); }
  void restartOutput() override { inner_.restartOutput(); }
  void closeOutput() override { inner_.closeOutput(); }

 private:
  LoopbackDevice inner_;
  SoundCardFaults& faults_;
};

class StationFaults : public ::testing::Test {
 protected:
  // 75 BPS LONG by default: a long transmission.
  explicit StationFaults(int dataRate = 1) {
    dir.writeFile("PORTS.DAT", "5 " + cat.slavePath() + "\n");
    StationSettings settings{};
    applySettingsDefaults(settings);
    settings.mmiCli = 0;
    settings.framingMode = SYNC_EOM;
    settings.catPort = 5;
    settings.catBaud = 19200;
    settings.radioModel = 13;  // ICOM: keyed by CI-V commands
    settings.pttMethod = 0;    // CAT ONLY
    settings.dataRateMode = dataRate;
    saveSettings(dir.path(), settings);
  }

  void startStation() {
    StationOptions options{dir.path(), "loopback"};
    options.makeAudioDevice = [this] { return std::make_unique<FaultySoundCard>(faults); };
    station = std::make_unique<Station>(options, view);
    station->start();
    cat.drain(500);  // the radio's set-up commands
  }

  // Waits for `bytes` on the CAT line; the time it took, or nullopt.
  std::optional<Clock::duration> waitForCat(const std::string& bytes, std::chrono::seconds limit) {
    const auto start = Clock::now();
    std::string seen;
    while (Clock::now() - start < limit) {
      seen += cat.drain(50, 5);
      if (seen.find(bytes) != std::string::npos) return Clock::now() - start;
    }
    return std::nullopt;
  }

  bool waitForEvent(const std::string& text, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (view.paneText(PaneId::Event).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  TempStationDir dir;
  PtyPair cat;
  RecordingConsole view;
  SoundCardFaults faults;
  std::unique_ptr<Station> station;
};

TEST_F(StationFaults, SoundCardUnpluggedMidTransmissionUnkeysTheRadioAndIsReopenedWhenBack) {
  startStation();
  station->console().onCommandEnter("A MESSAGE THAT TAKES A WHILE AT SEVENTY FIVE BITS PER SECOND");
  ASSERT_TRUE(waitForCat(catBytes(RadioAction::PttOn), 10s)) << view.paneText(PaneId::Event);

  const std::size_t boxesBefore = view.boxes().size();
  faults.unplugged = true;
  const auto released = waitForCat(catBytes(RadioAction::PttOff), 10s);
  ASSERT_TRUE(released) << "the radio was left keyed\n" << view.paneText(PaneId::Event);
  EXPECT_GE(*released, 4s) << "five seconds without audio make a failure, not a hiccup";
  EXPECT_TRUE(waitForEvent("Sound input stopped: no audio for 5 s; radio unkeyed, reopening the sound devices", 1s))
      << view.paneText(PaneId::Event);
  // The transmission is abandoned, not left to the watchdog.
  for (int i = 0; i < 100 && station->modem().isTransmitBusy(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(station->modem().isTransmitBusy());

  // Retried while the card is missing, then running again once it is back.
  EXPECT_TRUE(waitForEvent("Unable to Open Soundcard Input", 7s)) << view.paneText(PaneId::Event);
  faults.unplugged = false;
  EXPECT_TRUE(waitForEvent("Sound input running again", 12s)) << view.paneText(PaneId::Event);
  EXPECT_EQ(view.boxes().size(), boxesBefore) << "a retry puts no box in front of the operator";
  station->exit();
}

class StationHungSoundDriver : public StationFaults {
 protected:
  StationHungSoundDriver() : StationFaults(10) {}  // 2400 BPS SHORT: the watchdog's deadline comes soon
};

TEST_F(StationHungSoundDriver, WatchdogReleasesTheRadioWhenTheTransmissionStopsMoving) {
  startStation();
  station->console().onCommandEnter("SHORT");
  ASSERT_TRUE(waitForCat(catBytes(RadioAction::PttOn), 10s)) << view.paneText(PaneId::Event);
  faults.setOutputHangs(true);  // the audio thread hangs in the driver: nothing more is sent
  const auto released = waitForCat(catBytes(RadioAction::PttOff), 20s);
  EXPECT_TRUE(released) << "the radio was left keyed\n" << view.paneText(PaneId::Event);
  EXPECT_TRUE(waitForEvent("Transmit watchdog: PTT held past", 1s)) << view.paneText(PaneId::Event);
  faults.setOutputHangs(false);  // the driver recovers, so the station can be shut down
  station->exit();
}

TEST_F(StationFaults, CatDeviceUnpluggedIsReportedAndReopenedWithTheRadioReleased) {
  startStation();
  cat.closeMaster();
  ASSERT_TRUE(waitForEvent("Radio CAT Port " + cat.slavePath() + " lost (the device hung up)", 3s))
      << view.paneText(PaneId::Event);
  EXPECT_FALSE(station->ports().isCatPortOpen());
  EXPECT_TRUE(station->audioRunning()) << "the station runs on without its radio";

  PtyPair replugged;
  dir.writeFile("PORTS.DAT", "5 " + replugged.slavePath() + "\n");
  ASSERT_TRUE(waitForEvent("Radio CAT Port " + replugged.slavePath() + " reopened", 8s)) << view.paneText(PaneId::Event);
  EXPECT_TRUE(station->ports().isCatPortOpen());
  // Set up again, and told to stand by: the radio may have kept the last keying command.
  const std::string after = replugged.drain(500);
  EXPECT_NE(after.find(catBytes(RadioAction::PttOff)), std::string::npos);
  station->exit();
}

}  // namespace
}  // namespace rqvel::test

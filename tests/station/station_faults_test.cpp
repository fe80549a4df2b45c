// Faults a whole station must live through while nobody watches: the sound card unplugged in
// the middle of a transmission, a sound driver call that hangs, a serial device pulled out.
// The radio (ICOM, keyed by CAT commands on a pseudo-terminal) must not be left keyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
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
  // Only the output cannot be opened (no card there yet, or one taken by another program).
  std::atomic<bool> outputMissing{false};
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
    if (faults_.unplugged || faults_.outputMissing) return {DeviceError::NoDriver, {}};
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

  void startStation(std::function<std::unique_ptr<AudioDevice>()> makeDevice = {},
                    std::chrono::seconds rawKeyLimit = std::chrono::seconds(120)) {
    StationOptions options{dir.path(), "loopback"};
    options.rawKeyLimit = rawKeyLimit;
    options.makeAudioDevice = makeDevice ? makeDevice : [this] { return std::make_unique<FaultySoundCard>(faults); };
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

// A station whose sound output is missing keys nothing for a message nobody would hear, says
// why, and takes the card once it appears (a USB interface still coming up at boot).
TEST_F(StationFaults, WithoutSoundOutputMessagesAreRefusedUntilTheCardAppears) {
  faults.outputMissing = true;
  startStation();
  EXPECT_TRUE(waitForEvent("Sound output not open: trying again every 5 s; transmissions are refused meanwhile", 2s))
      << view.paneText(PaneId::Event);
  station->console().onCommandEnter("NOBODY WOULD HEAR THIS");
  EXPECT_TRUE(waitForEvent("Transmit refused: no sound output", 2s)) << view.paneText(PaneId::Event);
  EXPECT_FALSE(waitForCat(catBytes(RadioAction::PttOn), 1s)) << "the radio was keyed for a message nobody hears";
  EXPECT_EQ(view.paneText(PaneId::Event).find("Message Sent"), std::string::npos);

  faults.outputMissing = false;
  EXPECT_TRUE(waitForEvent("Sound devices open", 12s)) << view.paneText(PaneId::Event);
  station->console().onCommandEnter("NOW IT GOES");
  EXPECT_TRUE(waitForCat(catBytes(RadioAction::PttOn), 10s)) << view.paneText(PaneId::Event);
  station->exit();
}

// The radio's own PTT-on sent as a raw command keys it outside any transmission: the watchdog
// holds it to its limit, and the model's PTT-off sent the same way ends the watch.
TEST_F(StationFaults, ARawPttOnIsReleasedByTheWatchdogUnlessItsPttOffComes) {
  startStation({}, 2s);
  station->settings().mmiCli = 1;
  const auto hex = [](const std::string& bytes) {
    std::string line = "HEXRADCMD";
    char byte[4];
    for (unsigned char b : bytes) {
      std::snprintf(byte, sizeof byte, " %02X", b);
      line += byte;
    }
    return line;
  };
  station->console().onCommandEnter(hex(catBytes(RadioAction::PttOn)));
  ASSERT_TRUE(waitForEvent("Radio keyed by a raw command: released after 2 s unless its PTT-off is sent first", 2s))
      << view.paneText(PaneId::Event);
  const auto released = waitForCat(catBytes(RadioAction::PttOff), 6s);
  ASSERT_TRUE(released) << "the radio keyed by a raw command was left keyed\n" << view.paneText(PaneId::Event);
  EXPECT_GE(*released, 1500ms);
  EXPECT_TRUE(waitForEvent("Transmit watchdog: the radio keyed by a raw command has been held 2 s; radio released", 1s))
      << view.paneText(PaneId::Event);

  // Keyed and unkeyed by hand in time: nothing is released behind the operator's back.
  station->console().onCommandEnter(hex(catBytes(RadioAction::PttOn)));
  station->console().onCommandEnter(hex(catBytes(RadioAction::PttOff)));
  EXPECT_TRUE(waitForEvent("Radio unkeyed by a raw command", 2s)) << view.paneText(PaneId::Event);
  cat.drain(100);
  EXPECT_FALSE(waitForCat(catBytes(RadioAction::PttOff), 3s)) << "released again by the watchdog";
  station->exit();
}

// A loopback that notes when the last block with sound in it has left it: the block taken at
// one tick is being played until the next.
class PlayTimingLoopback : public LoopbackDevice {
 public:
  explicit PlayTimingLoopback(std::atomic<Clock::rep>& lastSoundEnd) : lastSoundEnd_(lastSoundEnd) {}

 protected:
  void played(const int16_t* samples, int count) override {
    if (std::any_of(samples, samples + count, [](int16_t v) { return v != 0; }))
      lastSoundEnd_ = (Clock::now() + 200ms).time_since_epoch().count();
  }

 private:
  std::atomic<Clock::rep>& lastSoundEnd_;
};

class StationPlayOut : public StationFaults {
 protected:
  StationPlayOut() : StationFaults(10) {}  // 2400 BPS SHORT: a short transmission
};

// The radio is unkeyed once the last sample has been played, not when it was handed to the
// device: cut earlier, the end of the message (its end-of-message pattern) never goes out.
TEST_F(StationPlayOut, TheRadioIsUnkeyedAfterTheLastSampleHasBeenPlayed) {
  std::atomic<Clock::rep> lastSoundEnd{0};
  startStation([&lastSoundEnd] { return std::make_unique<PlayTimingLoopback>(lastSoundEnd); });
  station->console().onCommandEnter("SHORT");
  ASSERT_TRUE(waitForCat(catBytes(RadioAction::PttOn), 10s)) << view.paneText(PaneId::Event);
  ASSERT_TRUE(waitForCat(catBytes(RadioAction::PttOff), 30s)) << view.paneText(PaneId::Event);
  const auto unkeyed = Clock::now();
  const Clock::time_point soundEnded{Clock::duration(lastSoundEnd.load())};
  ASSERT_NE(lastSoundEnd.load(), 0);
  EXPECT_GE(unkeyed, soundEnded - 20ms) << "unkeyed "
                                       << std::chrono::duration_cast<std::chrono::milliseconds>(soundEnded - unkeyed).count()
                                       << " ms before the last sample was played";
  EXPECT_LT(unkeyed, soundEnded + 500ms) << "held keyed long after the end";
  station->exit();
}

}  // namespace
}  // namespace rqvel::test

// The audio thread pair against a hand-driven device and a recording receiver.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "audio/audio_engine.h"
#include "audio/audio_tap.h"
#include "fake_audio_device.h"
#include "recording_client.h"

namespace rqvel {
namespace {

using test::FakeAudioDevice;
using test::RecordingClient;

bool allZero(const std::vector<int16_t>& v) {
  return std::all_of(v.begin(), v.end(), [](int16_t s) { return s == 0; });
}

// The engine works on the fixture's own device, client and settings. It is declared last and so
// destroyed first, while the objects it uses still exist.
struct AudioEngineTest : ::testing::Test {
  FakeAudioDevice device;
  RecordingClient client;
  AudioSettings settings;
  std::vector<std::string> warnings, events;
  std::unique_ptr<AudioEngine> engine;

  void SetUp() override { makeEngine(); }
  // Also called from tests that need a fresh engine; the callbacks belong to the engine, so each
  // new one gets them again.
  void makeEngine() {
    engine = std::make_unique<AudioEngine>(device, client, settings);
    engine->setWarningCallback([this](const std::string& t) { warnings.push_back(t); });
    engine->setEventLineCallback([this](const std::string& t) { events.push_back(t); });
  }
  void TearDown() override {
    // A test may end with the processing thread held in the receiver, and stopAudio could not
    // finish until the gate is open.
    client.openGate();
    engine->stopAudio();
  }
};

TEST_F(AudioEngineTest, OutputStartsTwoSilentBlocksAhead) {
  engine->startAudio();
  // No input has been delivered yet, so these two blocks come from the start itself. They are the
  // lead that the output keeps over the input.
  ASSERT_TRUE(device.waitWritten(2));
  EXPECT_TRUE(allZero(device.writtenBlock(0)));
  EXPECT_TRUE(allZero(device.writtenBlock(1)));
  EXPECT_EQ(device.addedBlocks().size(), 4u);  // four input blocks always with the device
}

TEST_F(AudioEngineTest, EveryInputBlockIsAnsweredByOneOutputBlock) {
  engine->startAudio();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(device.deliver(1000));
  // Two silent blocks from the start and one answer to each of the five inputs make seven.
  ASSERT_TRUE(device.waitWritten(7));
  ASSERT_TRUE(client.waitReceived(5));
  // Waiting for seven blocks would also succeed with more; the pause gives a surplus block time to
  // appear before the exact count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(device.writtenCount(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_TRUE(allZero(device.writtenBlock(i))) << i;
  for (const auto& r : client.received) {
    ASSERT_EQ(r.size(), 1920u);
    // The middle of the 1920 samples is compared, away from the edges of the block.
    EXPECT_EQ(r[960], 1000);
  }
}

// A tap sees each input block with the output written in answer; a service manager's watchdog
// is fed from one, so nothing may come while the input delivers nothing.
TEST_F(AudioEngineTest, TapSeesEveryBlockAndNothingWhileTheInputStalls) {
  struct CountingTap : AudioTap {
    std::atomic<int> started{0}, blocks{0}, stopped{0};
    std::atomic<int16_t> lastHeard{0};
    void audioStarted() override { ++started; }
    void audioBlock(const int16_t* heard, const int16_t* played, int count) override {
      if (heard && played && count == kBlockSamples) lastHeard = heard[0];
      ++blocks;
    }
    void audioStopped() override { ++stopped; }
  } tap;
  const auto waitFor = [&](int n) {
    for (int i = 0; i < 200 && tap.blocks < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return tap.blocks.load();
  };
  engine->addTap(tap);
  engine->startAudio();
  EXPECT_EQ(tap.started.load(), 1);
  for (int i = 1; i <= 4; ++i) ASSERT_TRUE(device.deliver(static_cast<int16_t>(100 * i)));
  EXPECT_EQ(waitFor(4), 4);
  EXPECT_EQ(tap.lastHeard.load(), 400);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(tap.blocks.load(), 4) << "no input, no block";
  ASSERT_TRUE(device.deliver(500));
  EXPECT_EQ(waitFor(5), 5);
  engine->stopAudio();
  EXPECT_EQ(tap.stopped.load(), 1);
}

TEST_F(AudioEngineTest, TransmitBlockIsInterpolatedAndScaledByTheLevel) {
  // Set after the engine was made and still expected to count, because the engine reads the
  // caller's settings; the end of the test checks the other direction, a setter writing into them.
  settings.txLevelPercent = 75.0;
  for (int i = 0; i < 3; ++i) client.queueTx(0.5f);
  engine->startAudio();
  // Four inputs draw four answers: blocks 0 and 1 are the silent lead, 2 to 4 carry the three
  // queued transmit blocks, and 5 finds the queue empty.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(device.deliver(0));
  ASSERT_TRUE(device.waitWritten(6));
  const auto second = device.writtenBlock(3);  // block 2 of transmit signal, past the start-up
  // 0.5 at a level of 75 percent is 0.375 of full scale, and 0.375 * 32767 is about 12287; half a
  // percent, some 61 steps, is allowed for the filter.
  for (int i = 0; i < 9600; i += 97) EXPECT_NEAR(second[i], 12287, 0.005 * 12287) << i;
  EXPECT_FALSE(allZero(device.writtenBlock(4)));
  EXPECT_TRUE(allZero(device.writtenBlock(5)));  // nothing left to send: silence again
  EXPECT_EQ(client.releases, 3);

  engine->setTxLevelPercent(50.0);
  EXPECT_EQ(settings.txLevelPercent, 50.0);
}

// Of the four combinations only transmitting without duplex keeps the input from the receiver.
TEST_F(AudioEngineTest, ReceiverListensWhileTransmittingOnlyInDuplex) {
  struct Case {
    int duplex, transmitting;
    size_t expectReceived;
  } cases[] = {{0, 0, 3}, {0, 1, 0}, {1, 1, 3}, {1, 0, 3}};
  for (const Case& c : cases) {
    // Stopped first, because the engine's threads use the lists cleared next.
    engine->stopAudio();
    client.received.clear();
    device.written.clear();
    settings.duplex = c.duplex;
    makeEngine();
    // Set before the start, so that the very first block already falls under it.
    engine->setTransmitting(c.transmitting);
    engine->startAudio();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(device.deliver(50));
    ASSERT_TRUE(device.waitWritten(5)) << c.duplex << c.transmitting;  // output goes on either way
    // Read only after the fifth output block, the answer to the third input, so a count of zero
    // means the blocks were withheld and not merely late.
    EXPECT_EQ(client.receivedCount(), c.expectReceived) << c.duplex << c.transmitting;
    EXPECT_EQ(engine->isTransmitting(), c.transmitting == 1);
  }
  engine->setDuplex(1);
  EXPECT_EQ(settings.duplex, 1);
}

TEST_F(AudioEngineTest, FlushDiscardsQueuedOutputAndWritesTwoSilentBlocks) {
  engine->startAudio();
  client.queueTx(0.3f);
  ASSERT_TRUE(device.deliver(0));
  ASSERT_TRUE(device.waitWritten(3));
  // Only the increase is checked, so resets made before the flush do not matter.
  const int resetsBefore = device.resets;
  engine->flushAudioOutput();
  ASSERT_EQ(device.resets, resetsBefore + 1);
  // The device notes how many blocks had been written at the reset; exactly two more must follow,
  // which restores the lead that the start gives. Blocks 0 to 2 came before, so these are 3 and 4.
  ASSERT_EQ(device.writtenCount(), device.writtenAtReset.back() + 2);
  EXPECT_TRUE(allZero(device.writtenBlock(3)));
  EXPECT_TRUE(allZero(device.writtenBlock(4)));
}

TEST_F(AudioEngineTest, FallingBehindDropsTheOldestWaitingBlockNeverOneInUse) {
  engine->startAudio();
  client.closeGate();
  AudioBlock* first = nullptr;
  ASSERT_TRUE(device.deliver(100, &first));
  ASSERT_TRUE(client.waitReceived(1));  // the processing thread now sits in the receiver
  // The shuttle hands the device a block for the one delivered; it may do so after the
  // processing thread has already taken that one.
  for (int t = 0; t < 500 && device.addedBlocks().size() < kBlocksWithInputDevice + 1u; ++t)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const size_t addedBefore = device.addedBlocks().size();
  ASSERT_EQ(addedBefore, kBlocksWithInputDevice + 1u);
  const int more = 12;
  for (int i = 1; i <= more; ++i) ASSERT_TRUE(device.deliver(static_cast<int16_t>(100 * (i + 1))));
  for (int t = 0; t < 500 && device.addedBlocks().size() < addedBefore + more; ++t)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const auto added = device.addedBlocks();
  ASSERT_EQ(added.size(), addedBefore + more);
  // The block being processed was never handed back to the device.
  EXPECT_EQ(std::count(added.begin() + static_cast<long>(addedBefore), added.end(), first), 0);

  client.openGate();
  const int waiting = AudioEngine::kMaxWaitingBlocks;
  ASSERT_TRUE(client.waitReceived(1 + waiting));
  ASSERT_TRUE(device.waitWritten(2 + 1 + waiting));
  std::vector<int16_t> expected{100};
  for (int i = more - waiting + 1; i <= more; ++i) expected.push_back(static_cast<int16_t>(100 * (i + 1)));
  EXPECT_EQ(client.middles(), expected);  // newest audio kept, in order, none overwritten
  ASSERT_EQ(events.size(), static_cast<size_t>(more - waiting));
  EXPECT_EQ(events.front(), "Audio input overrun: 1 blocks dropped\r\n");
  EXPECT_EQ(events.back(), "Audio input overrun: 7 blocks dropped\r\n");
  EXPECT_EQ(engine->stats().overruns, more - waiting);
}

// The flag must follow every stop and start, or a transmitter could go on queueing audio that no
// thread takes, or stay mute after a restart.
TEST_F(AudioEngineTest, StopTellsTheTransmitterToDiscardAndStartLiftsIt) {
  engine->startAudio();
  EXPECT_FALSE(client.discarding);
  engine->stopAudio();
  EXPECT_TRUE(client.discarding);
  engine->startAudio();
  EXPECT_FALSE(client.discarding);
}

TEST_F(AudioEngineTest, StopServesTheWaitHookWhileTheProcessingThreadIsBusy) {
  // The receiver's event handler may be waiting for the user-interface thread, which is the
  // one stopping the audio: stopAudio must keep serving it rather than just join.
  engine->startAudio();
  client.closeGate();
  ASSERT_TRUE(device.deliver(5));
  ASSERT_TRUE(client.waitReceived(1));
  int served = 0;
  // Only the hook opens the gate, and only on its third call, so stopAudio can return only if it
  // keeps calling the hook while the thread is busy.
  engine->setStopWaitHook([&] {
    if (++served == 3) client.openGate();
  });
  engine->stopAudio();
  EXPECT_GE(served, 3);
  EXPECT_FALSE(engine->running());
}

TEST_F(AudioEngineTest, CompanionThreadRunsWithTheAudioAndIsNotStartedTwice) {
  std::atomic<int> starts{0}, running{0};
  // The companion gets a stop flag and has to watch it itself; the two counters tell how often it
  // was started and how many run now.
  engine->setCompanionThread([&](const std::atomic<bool>& stop) {
    ++starts;
    ++running;
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --running;
  });
  engine->startAudio();
  for (int t = 0; t < 1000 && running == 0; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(running, 1);
  engine->stopAudio();
  for (int t = 0; t < 1000 && running == 1; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(running, 0);
  engine->startAudio();
  // The audio is already running, so this second call must not bring up another companion.
  engine->startAudio();
  for (int t = 0; t < 1000 && starts < 2; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Time for a wrongly started extra companion to be counted; the expected total of 2 is one for
  // each start from the stopped state.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(running, 1);
  // The companion uses this test's local counters, so it has to end before they go out of scope.
  engine.reset();  // the destructor ends it
  EXPECT_EQ(running, 0);
  // TearDown calls stopAudio through the pointer, which must not be null.
  makeEngine();
}

// --- device choice ---

struct ChoiceCase {
  const char* what;
  int byNumber;
  int inputId;
  std::string inputName;
  // Result of opening by device number, with -1 for the default device; the table lists only the
  // numbers that are to fail.
  std::map<int, OpenResult> inputFailures;
  // Every number tried, in order, so a missing or an extra fallback shows.
  std::vector<int> expectAttempts;
  int expectStoredId;
  // Empty also means that the input is expected to open.
  std::vector<std::string> expectWarnings;
};

class AudioDeviceChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

// By number, a failed device falls back to the default and -1 is stored in place of the number. By
// name, the stored number is neither used nor changed, which is why 5 comes back in all those
// rows.
TEST_P(AudioDeviceChoiceTest, InputDeviceIsChosenAsSettingsSay) {
  const ChoiceCase& c = GetParam();
  FakeAudioDevice device;
  RecordingClient client;
  AudioSettings settings;
  settings.audioDeviceByNumber = c.byNumber;
  settings.inputDeviceId = c.inputId;
  settings.inputDeviceName = c.inputName;
  device.inputFailures = c.inputFailures;
  std::vector<std::string> warnings;
  AudioEngine engine(device, client, settings);
  engine.setWarningCallback([&](const std::string& t) { warnings.push_back(t); });
  engine.startAudio();
  EXPECT_EQ(device.inputOpenAttempts, c.expectAttempts);
  EXPECT_EQ(settings.inputDeviceId, c.expectStoredId);
  EXPECT_EQ(warnings, c.expectWarnings);
  EXPECT_EQ(engine.inputOpened(), c.expectWarnings.empty());
  EXPECT_TRUE(engine.outputOpened());  // an input failure does not keep the output closed
  EXPECT_TRUE(device.waitWritten(2));
  // Output blocks are only made in answer to input blocks, so without an input nothing could be
  // sent, even though the output is open.
  EXPECT_EQ(client.discarding, !engine.inputOpened());
  engine.stopAudio();
}

// The text "x" must not turn up in a warning: these errors have a fixed word of their own.
const OpenResult kBad{DeviceError::BadDeviceId, "x"};
const OpenResult kBusy{DeviceError::Allocated, "x"};

// A name matches whole or as a part found in one device only: "rd b" occurs just in Card B, device
// 1, while "Card" occurs in several and leads to the default. Numbers count the whole device list,
// so Card D is 3 although it is the third input.
INSTANTIATE_TEST_SUITE_P(
    Audio, AudioDeviceChoiceTest,
    ::testing::Values(
        ChoiceCase{"number opens that device", 1, 1, "", {}, {1}, 1, {}},
        ChoiceCase{"number -1 is the default", 1, -1, "", {}, {-1}, -1, {}},
        ChoiceCase{"gone number falls back, -1 stored", 1, 7, "", {{7, kBad}}, {7, -1}, -1, {}},
        ChoiceCase{"both fail: the last result is shown", 1, 7, "", {{7, kBad}, {-1, kBusy}}, {7, -1}, -1,
                   {"Unable to Open Soundcard Input ALLOCATED"}},
        ChoiceCase{"exact name", 0, 5, "Card B", {}, {1}, 5, {}},
        ChoiceCase{"unknown name opens the default", 0, 5, "Card X", {}, {-1}, 5, {}},
        ChoiceCase{"a unique part of a name, any case", 0, 5, "rd b", {}, {1}, 5, {}},
        ChoiceCase{"a part several names share opens the default", 0, 5, "Card", {}, {-1}, 5, {}},
        ChoiceCase{"name with the number mode's blank matches nothing", 0, 5, " Card B", {}, {-1}, 5, {}},
        ChoiceCase{"named device fails: default", 0, 5, "Card D", {{3, kBad}}, {3, -1}, 5, {}},
        ChoiceCase{"default fails by name", 0, 5, "", {{-1, {DeviceError::NoDriver, ""}}}, {-1}, 5,
                   {"Unable to Open Soundcard Input NODRIVER"}}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return "case" + std::to_string(info.index); });

TEST(AudioDeviceChoiceTest, ANameThatFindsNoDeviceSaysSoAndListsTheDevices) {
  FakeAudioDevice device;
  RecordingClient client;
  AudioSettings settings;
  settings.audioDeviceByNumber = 0;
  settings.inputDeviceName = "SignaLink";
  settings.outputDeviceName = "Card C";
  std::vector<std::string> lines;
  AudioEngine engine(device, client, settings);
  engine.setEventLineCallback([&](const std::string& t) { lines.push_back(t); });
  engine.startAudio();
  engine.stopAudio();
  // One line only: the output name "Card C" is found and gives none. It is also absent from the
  // list in the message, which names input devices.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "Sound input \"SignaLink\" matches no device; the devices are \"Card A\", \"Card B\", \"Card D\"; the default "
            "device is used\r\n");
}

// Device 2 fails, then the default does; -1 is stored all the same, and the one warning tells of
// the last attempt, with the driver's own text because the error is Other.
TEST(AudioOutputChoiceTest, OutputFallsBackAndFailsIndependentlyOfInput) {
  FakeAudioDevice device;
  RecordingClient client;
  AudioSettings settings;
  settings.outputDeviceId = 2;
  device.outputFailures = {{2, kBad}, {-1, {DeviceError::Other, "Device unavailable"}}};
  std::vector<std::string> warnings;
  AudioEngine engine(device, client, settings);
  engine.setWarningCallback([&](const std::string& t) { warnings.push_back(t); });
  engine.startAudio();
  EXPECT_EQ(device.outputOpenAttempts, (std::vector<int>{2, -1}));
  EXPECT_EQ(settings.outputDeviceId, -1);
  EXPECT_EQ(warnings, (std::vector<std::string>{"Unable to Open Soundcard Output Device unavailable"}));
  EXPECT_TRUE(engine.inputOpened());
  ASSERT_TRUE(device.deliver(10));
  ASSERT_TRUE(client.waitReceived(1));  // receiving goes on without output
  engine.stopAudio();
}

// Sync has a fixed word only for output; for input it shows the driver's text, as Other does in
// both directions. The text "odd" in every result proves that the remaining errors ignore it.
TEST(AudioOpenMessageTest, EveryErrorHasItsFixedText) {
  struct Case {
    DeviceError e;
    const char* in;
    const char* out;
  } cases[] = {
      {DeviceError::BadDeviceId, "Unable to Open Soundcard Input BADDEVICEID", "Unable to Open Soundcard Output BADDEVICEID"},
      {DeviceError::Allocated, "Unable to Open Soundcard Input ALLOCATED", "Unable to Open Soundcard Output ALLOCATED"},
      {DeviceError::NoDriver, "Unable to Open Soundcard Input NODRIVER", "Unable to Open Soundcard Output NODRIVER"},
      {DeviceError::NoMemory, "Unable to Open Soundcard Input NOMEM", "Unable to Open Soundcard Output NOMEM"},
      {DeviceError::InvalidParam, "Unable to Open Soundcard Input INVALID PARAM", "Unable to Open Soundcard Output INVALID PARAM"},
      {DeviceError::BadFormat, "Unable to Open Soundcard Input BADFORMAT", "Unable to Open Soundcard Output BADFORMAT"},
      {DeviceError::Sync, "Unable to Open Soundcard Input odd", "Unable to Open Soundcard Output SYNC"},
      {DeviceError::Other, "Unable to Open Soundcard Input odd", "Unable to Open Soundcard Output odd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(openFailureMessage(true, {c.e, "odd"}), c.in);
    EXPECT_EQ(openFailureMessage(false, {c.e, "odd"}), c.out);
  }
  // A default result stands for success and gives no message.
  EXPECT_EQ(openFailureMessage(true, {}), "");
}

// The input device stopped delivering (unplugged, a driver that died): reported once, then
// reopened by restartAudio without boxes, and running again once blocks come back.
TEST_F(AudioEngineTest, StalledInputIsReportedOnceAndRestartBringsItBack) {
  std::mutex mutex;
  std::vector<std::string> failures, lines;
  // Replaces the fixture's callback with one that locks, since lines are added and read here while
  // the engine's threads run.
  engine->setEventLineCallback([&](const std::string& t) {
    std::lock_guard lock(mutex);
    lines.push_back(t);
  });
  engine->setInputFailureCallback([&](const std::string& t) {
    std::lock_guard lock(mutex);
    failures.push_back(t);
  });
  // Short enough for a quick test, yet twice the 100 ms between the deliveries below, so those
  // must not count as a stall.
  engine->setInputStallLimit(std::chrono::milliseconds(200));
  auto count = [&](const std::vector<std::string>& v) {
    std::lock_guard lock(mutex);
    return v.size();
  };
  engine->startAudio();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(device.deliver(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(count(failures), 0u) << "blocks every 0.1 s are no stall";
  for (int i = 0; i < 100 && count(failures) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(count(failures), 1u);
  EXPECT_EQ(failures[0], "Sound input stopped: no audio for 0.2 s; radio unkeyed, reopening the sound devices\r\n");
  EXPECT_TRUE(engine->inputFailed());
  // Twice the stall limit, long enough for a second report to show if there were one.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(count(failures), 1u) << "reported once, not every stall limit";

  // Still missing at the first attempt: said on the event pane, never in a box.
  device.inputFailures[-1] = {DeviceError::NoDriver, {}};
  engine->restartAudio();
  EXPECT_TRUE(warnings.empty());
  // An attempt that cannot open the device leaves the failure standing, so a caller can see that
  // another restart is needed.
  EXPECT_TRUE(engine->inputFailed());
  {
    std::lock_guard lock(mutex);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Unable to Open Soundcard Input NODRIVER\r\n"), lines.end());
  }
  device.inputFailures.clear();
  engine->restartAudio();
  // The settings name no device, so the restart opens the default, -1, now that the fake no longer
  // refuses it.
  EXPECT_EQ(device.openedInput, -1);
  ASSERT_TRUE(device.deliver(0));
  for (int i = 0; i < 100 && engine->inputFailed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(engine->inputFailed());
  std::lock_guard lock(mutex);
  EXPECT_EQ(lines.back(), "Sound input running again\r\n");
}

}  // namespace
}  // namespace rqvel

// The PortAudio backend for real: opening, streaming and closing through ALSA, on a test card
// made of ALSA's file and null plugins (no sound hardware needed).
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "alsa_test_card.h"
#include "audio/audio_engine.h"
#include "audio/portaudio_device.h"

#include <portaudio.h>
#include "recording_client.h"

namespace rqvel {
namespace {

using test::AlsaTestCard;
using test::RecordingClient;

// Plays and records through PortAudio on an ALSA test card that the whole suite shares: the card
// feeds a constant level to the input and keeps what is played for comparison. Between them sit
// PortAudioDevice, the AudioEngine and a RecordingClient, so a sample passes the same conversions
// as in the running station. The streaming test computes the expected output itself and compares
// sample by sample. The mapping of PortAudio errors onto messages is tested at the end without the
// card.
constexpr int16_t kRecordedLevel = 700;

class AudioPortAudioTest : public ::testing::Test {
 protected:
  // The environment variable keeps the JACK client library from starting a server when PortAudio
  // looks for host APIs, so it has to be set before the first PortAudioDevice is made.
  static void SetUpTestSuite() {
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    card_ = new AlsaTestCard([](long long) { return kRecordedLevel; });
  }
  static void TearDownTestSuite() {
    delete card_;
    card_ = nullptr;
  }
  // Static because googletest builds a new fixture object for each test, while the card has to
  // outlast them all.
  static AlsaTestCard* card_;
};
AlsaTestCard* AudioPortAudioTest::card_ = nullptr;

bool hasName(const std::vector<DeviceEntry>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const DeviceEntry& d) { return d.name == name; });
}

// Gives the index of the first device with exactly this name, or -1 if there is none; the caller
// has to check before using it as a device number.
int indexOf(const std::vector<DeviceEntry>& list, const std::string& name) {
  for (const DeviceEntry& d : list)
    if (d.name == name) return d.index;
  return -1;
}

TEST_F(AudioPortAudioTest, ListsTheAlsaDevicesThatTake48kMono16) {
  PortAudioDevice device;
  // Looked up by name, since the numbers depend on what else the machine has.
  EXPECT_TRUE(hasName(device.inputDevices(), "rqveltest"));
  EXPECT_TRUE(hasName(device.outputDevices(), "rqveltest"));
  EXPECT_TRUE(hasName(device.outputDevices(), "default"));
}

TEST_F(AudioPortAudioTest, StreamsBothWaysAndTheCardGetsExactlyWhatWasPlayed) {
  RecordingClient client;
  for (int i = 0; i < 3; ++i) client.queueTx(0.5f);
  AudioSettings settings;  // by number, default devices
  std::vector<std::string> warnings;
  {
    // The inner scope closes the streams and the device before the card's recording is examined.
    PortAudioDevice device;
    AudioEngine engine(device, client, settings);
    engine.setWarningCallback([&](const std::string& t) { warnings.push_back(t); });
    engine.startAudio();
    EXPECT_TRUE(engine.inputOpened());
    EXPECT_TRUE(engine.outputOpened());
    // The three transmit blocks follow two of silence, so eight received blocks give all five time
    // to go out.
    ASSERT_TRUE(client.waitReceived(8));
    engine.stopAudio();
    EXPECT_EQ(engine.stats().txBlocks, 3);
  }
  EXPECT_TRUE(warnings.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the card take the last chunk

  // What the card should have heard: the three blocks interpolated at 75 %.
  Interpolator interp;
  // 1920 samples at 9600/s become 9600 at 48000/s, the same 200 ms.
  std::vector<float> tx(3 * 1920, 0.5f), up(3 * 9600);
  interp.process(tx.data(), 3 * 1920, up.data());
  std::vector<int16_t> expected(up.size());
  toPcm16AtLevel(up.data(), static_cast<int>(up.size()), 75.0, expected.data());

  const std::vector<int16_t> played = card_->played();
  // How much silence goes ahead of the signal depends on timing, so both sequences are lined up at
  // their first nonzero sample.
  const auto first = std::find_if(played.begin(), played.end(), [](int16_t s) { return s != 0; });
  ASSERT_NE(first, played.end()) << "nothing but silence reached the card";
  // At least 0.4 s of silence went first: the two blocks the output starts with.
  EXPECT_GE(first - played.begin(), 2 * 9600);
  // The expected signal can begin with zeros too, as the filter's first small outputs may convert
  // to 0. Without trimming them here the two would be out of step.
  const auto firstExpected = std::find_if(expected.begin(), expected.end(), [](int16_t s) { return s != 0; });
  const size_t n = static_cast<size_t>(expected.end() - firstExpected);
  // This form of std::mismatch takes no end for its second range and would read past the played
  // samples if they were fewer.
  ASSERT_GE(static_cast<size_t>(played.end() - first), n);
  const auto mismatch = std::mismatch(firstExpected, expected.end(), first);
  // The iterators in the message are dereferenced on failure only, when mismatch.first is not the
  // end.
  EXPECT_EQ(mismatch.first, expected.end()) << "first difference at sample " << (mismatch.first - firstExpected) << ": "
                                            << *mismatch.first << " expected, " << *mismatch.second << " played; "
                                            << played.size() << " samples played, first signal at "
                                            << (first - played.begin());
  // Nothing but zeros may follow the third block, so a repeated buffer or a filter tail running
  // into the next block fails here.
  EXPECT_TRUE(std::all_of(first + static_cast<long>(n), played.end(), [](int16_t s) { return s == 0; }));

  // And the recorded level came through to the receiver.
  const auto m = client.middles();
  // All blocks but the first must hold the recorded level exactly: a constant passes the decimator
  // unchanged.
  EXPECT_EQ(std::count(m.begin() + 1, m.end(), kRecordedLevel), static_cast<long>(m.size()) - 1);
}

TEST_F(AudioPortAudioTest, DeviceChoiceByNumberAndByName) {
  PortAudioDevice device;
  const int testCard = indexOf(device.outputDevices(), "rqveltest");
  ASSERT_GE(testCard, 0);
  struct Case {
    int byNumber, id;
    std::string name;
    // The device number left in the settings after opening. By number, 999 matches no device, so
    // the default is opened and -1 stored, while a valid number stays. By name the number isn't
    // used, so 5 remains, even when no card has that name and the stream opens all the same
    // without a warning.
    int expectStoredId;
  } cases[] = {{1, 999, "", -1}, {1, testCard, "", testCard}, {0, 5, "rqveltest", 5}, {0, 5, "no such card", 5}};
  for (const Case& c : cases) {
    RecordingClient client;
    AudioSettings settings;
    settings.audioDeviceByNumber = c.byNumber;
    settings.inputDeviceId = settings.outputDeviceId = c.id;
    settings.inputDeviceName = settings.outputDeviceName = c.name;
    std::vector<std::string> warnings;
    AudioEngine engine(device, client, settings);
    engine.setWarningCallback([&](const std::string& t) { warnings.push_back(t); });
    engine.startAudio();
    EXPECT_TRUE(warnings.empty()) << c.id << c.name;
    EXPECT_TRUE(engine.inputOpened());
    EXPECT_TRUE(engine.outputOpened());
    EXPECT_EQ(settings.inputDeviceId, c.expectStoredId);
    EXPECT_EQ(settings.outputDeviceId, c.expectStoredId);
    // One received block shows that the stream really runs and was not merely opened.
    EXPECT_TRUE(client.waitReceived(1));
    engine.stopAudio();
  }
}

TEST(AudioPortAudioErrorTest, ErrorsMapOntoTheFixedMessages) {
  struct Case {
    PaError error;
    const char* message;
  } cases[] = {
      {paInvalidDevice, "Unable to Open Soundcard Output BADDEVICEID"},
      {paDeviceUnavailable, "Unable to Open Soundcard Output ALLOCATED"},
      {paInsufficientMemory, "Unable to Open Soundcard Output NOMEM"},
      {paNotInitialized, "Unable to Open Soundcard Output NODRIVER"},
      {paHostApiNotFound, "Unable to Open Soundcard Output NODRIVER"},
      {paInvalidChannelCount, "Unable to Open Soundcard Output INVALID PARAM"},
      {paInvalidSampleRate, "Unable to Open Soundcard Output BADFORMAT"},
      {paSampleFormatNotSupported, "Unable to Open Soundcard Output BADFORMAT"},
      {paTimedOut, "Unable to Open Soundcard Output Wait timed out"},
  };
  // The first argument, false, selects the output wording. Several errors share a message, such as
  // the two for BADFORMAT; paTimedOut has no fixed word and shows PortAudio's own text.
  for (const Case& c : cases) EXPECT_EQ(openFailureMessage(false, fromPortAudioError(c.error)), c.message) << c.error;
  EXPECT_TRUE(fromPortAudioError(paNoError).ok());
}

}  // namespace
}  // namespace rqvel

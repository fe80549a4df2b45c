// Two transmissions with no pause between them, recorded in a WAV file and received through the
// audio engine (file backend, receive thread): each message arrives alone and whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "audio/audio_engine.h"
#include "audio/file_audio_device.h"
#include "audio/sample_convert.h"
#include "audio/wav_file.h"
#include "message_collector.h"
#include "rx/loopback_support.h"

namespace rqvel {
namespace {

namespace fs = std::filesystem;
using namespace rqvel::testing;

// Raises the modem's audio to the sound card's rate, kRateFactor samples out for each one in, and
// converts it to 16 bits. The factor 0.75 leaves headroom: samples up to about 1.33 still fit
// within full scale.
std::vector<int16_t> atSoundCardRate(const std::vector<float>& audio) {
  Interpolator up;
  std::vector<float> fast(audio.size() * kRateFactor);
  up.process(audio.data(), static_cast<int>(audio.size()), fast.data());
  std::vector<int16_t> pcm(fast.size());
  for (size_t i = 0; i < fast.size(); ++i) pcm[i] = toPcm16(0.75f * fast[i]);
  return pcm;
}

TEST(AudioBackToBack, TwoMessagesWithoutAPauseArriveSeparately) {
  for (FramingMode framing : {SYNC_NOE, SYNC_EOM}) {
    // Different lengths and seeds make a merged, swapped or repeated message show up in the
    // comparison.
    const std::vector<uint8_t> first = randomBytes(90, 3), second = randomBytes(50, 4);
    const TxVariant variant = framing == SYNC_NOE ? TxVariant::SyncNoEom : TxVariant::SyncEom;
    std::vector<float> audio = transmitAudio(kMode1200Short, variant, first);
    const std::vector<float> next = transmitAudio(kMode1200Short, variant, second);
    audio.insert(audio.end(), next.begin(), next.end());
    // Three seconds of silence follow the second message, so the receiver still gets input after
    // its last sample and can bring it to an end.
    audio.insert(audio.end(), 3 * kSampleRate, 0.0f);
    // The process number in the name keeps test runs going on at the same time from overwriting
    // each other's file.
    const fs::path wav = fs::temp_directory_path() / ("rqvel-b2b-" + std::to_string(::getpid()) + ".wav");
    const std::vector<int16_t> pcm = atSoundCardRate(audio);
    std::string error;
    ASSERT_TRUE(writeWav(wav, kSoundCardRate, pcm.data(), pcm.size(), error)) << error;

    ModemCore modem;
    std::mutex mutex;
    std::vector<std::string> messages;
    int cutShort = 0;
    MessageCollector collector(modem, framing, [&](std::string_view bytes, MessageEnd how) {
      // The collector is fed from the engine's receive thread while the results belong to the test
      // thread, hence the lock.
      std::lock_guard lock(mutex);
      // A message ended by loss of signal is counted apart, so a truncated one cannot pass as a
      // delivery.
      if (how == MessageEnd::SignalLost) ++cutShort;
      else messages.emplace_back(bytes);
      return true;
    });
    modem.setRxEnable(true);
    modem.setByteSink([&](int b) { collector.onDecodedByte(b); });
    modem.setEventSink([&](unsigned code, const float* payload) {
      if (code == EV_RX_IDLE) collector.onReceiverIdle();
      if (code == EV_TEXT && eventSentinel(payload) == kSentinelDataState) collector.onDataStateMarker();
    });
    ModemAudioClient client(modem);
    AudioSettings settings;
    FileAudioDevice device(wav.string(), "", Pacing::AsFastAsPossible);
    AudioEngine engine(device, client, settings);
    engine.startAudio();
    // Gives up after 3000 waits of 5 ms, about 15 s, so a stuck device fails the checks below
    // instead of hanging the test.
    for (int t = 0; t < 3000 && !device.inputFinished(); ++t) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The end of the file only means that the device has read everything; three more processed
    // blocks give the audio still queued time to reach the modem before the engine stops.
    const int64_t finished = engine.stats().processedBlocks;
    for (int t = 0; t < 3000 && engine.stats().processedBlocks < finished + 3; ++t)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    engine.stopAudio();
    fs::remove(wav);

    std::lock_guard lock(mutex);
    ASSERT_EQ(messages.size(), 2u) << framing;
    EXPECT_TRUE(messages[0] == asText(first)) << framing;
    EXPECT_TRUE(messages[1] == asText(second)) << framing;
    EXPECT_EQ(cutShort, 0) << framing;
  }
}

}  // namespace
}  // namespace rqvel

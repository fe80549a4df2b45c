// The devices without sound hardware: loopback (with and without the HF channel) and WAV files,
// driven by the real audio threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/audio_engine.h"
#include "audio/file_audio_device.h"
#include "audio/hf_loopback_channel.h"
#include "audio/loopback_device.h"
#include "audio/wav_file.h"
#include "recording_client.h"
#include "support/sound_file_fixture.h"

namespace rqvel {
namespace {

using test::RecordingClient;
namespace fs = std::filesystem;

// Runs AudioEngine on the loopback and file devices, which need no sound card and keep their own
// pace, and checks what passes through. Transmit blocks are queued in a RecordingClient, the
// engine is started, the test waits for a number of received blocks and stops the engine; the
// recorded blocks are looked at after that, when the audio threads are done. Levels are taken from
// the middle of a block, away from the filter transients at its edges. Temporary files carry the
// process id in their names, so that test processes running side by side don't share them.
fs::path tempPath(const std::string& name) {
  return fs::temp_directory_path() / ("rqvel_audio_" + std::to_string(::getpid()) + "_" + name);
}

TEST(AudioLoopbackTest, WhatIsPlayedComesBackTwoBlocksLater) {
  LoopbackDevice device(Pacing::AsFastAsPossible);
  RecordingClient client;
  AudioSettings settings;
  // Queued before the start, so that it answers the first input block. Two blocks of silence go
  // out ahead of it, which is why it returns as the third, m[2].
  client.queueTx(0.5f);
  AudioEngine engine(device, client, settings);
  engine.startAudio();
  ASSERT_TRUE(client.waitReceived(5));
  engine.stopAudio();
  const auto m = client.middles();
  EXPECT_EQ(m[0], 0);
  EXPECT_EQ(m[1], 0);
  // 0.5 at 75 % is 0.375, which converts to 12287 in 16 bits.
  EXPECT_NEAR(m[2], 12287, 0.01 * 12287);  // the transmit block, 75 % level, through both filters
  EXPECT_EQ(m[3], 0);
}

TEST(AudioLoopbackTest, AsFastAsPossibleNeverOutrunsTheAudioThread) {
  LoopbackDevice device(Pacing::AsFastAsPossible);
  RecordingClient client;
  AudioSettings settings;
  AudioEngine engine(device, client, settings);
  engine.startAudio();
  ASSERT_TRUE(client.waitReceived(60));
  engine.stopAudio();
  const AudioStats s = engine.stats();
  EXPECT_EQ(s.overruns, 0);
  EXPECT_EQ(s.lostInputBlocks, 0);
  // The output begins with two blocks before any input has been processed; after that each
  // processed block gives exactly one.
  EXPECT_EQ(s.outputBlocks, s.processedBlocks + 2);
}

// A transmitter slower than the audio thread (a loaded machine, a slow step) must not get
// silence played in the middle of its transmission.
TEST(AudioLoopbackTest, AsFastAsPossibleWaitsForASlowTransmitter) {
  LoopbackDevice device(Pacing::AsFastAsPossible);
  RecordingClient client;
  AudioSettings settings;
  settings.duplex = 1;  // hear what is played
  AudioEngine engine(device, client, settings);
  // Set before the start, so the engine counts as transmitting from its first block and has to
  // wait for the client instead of filling in silence.
  engine.setTransmitting(1);
  engine.startAudio();
  constexpr int kBlocks = 8;
  for (int i = 0; i < kBlocks; ++i) {
    client.queueTx(0.5f);
    // At full speed an audio thread that did not wait would get through many blocks in 30 ms. The
    // pause after the last block also lets it be taken before transmitting ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  engine.setTransmitting(0);
  // The last block played needs two more to come back, so four leave some margin.
  ASSERT_TRUE(client.waitReceived(client.receivedCount() + 4));
  engine.stopAudio();
  const auto m = client.middles();
  // Skips the silence the output starts with; the first nonzero block is the start of the
  // transmission.
  const auto first = std::find_if(m.begin(), m.end(), [](int16_t v) { return v != 0; });
  ASSERT_NE(first, m.end());
  // Limited to what was received, so the range can't run past the end; a short result then fails
  // the size check below.
  const std::vector<int16_t> heard(first, first + std::min<std::ptrdiff_t>(kBlocks, m.end() - first));
  ASSERT_EQ(heard.size(), static_cast<size_t>(kBlocks));
  for (int16_t v : heard) EXPECT_NEAR(v, 12287, 0.01 * 12287) << "silence inside the transmission";
}

TEST(AudioLoopbackTest, RealTimePacingDeliversFiveBlocksASecond) {
  LoopbackDevice device(Pacing::RealTime);
  RecordingClient client;
  AudioSettings settings;
  AudioEngine engine(device, client, settings);
  engine.startAudio();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  engine.stopAudio();
  // A block is 200 ms, so 1100 ms gives about five ticks. One either way is allowed for thread
  // scheduling.
  EXPECT_GE(device.ticks(), 4);
  EXPECT_LE(device.ticks(), 6);
}

TEST(AudioLoopbackTest, HfChannelAddsNoiseAtTheStatedSnr) {
  channel::HfChannelConfig config;
  config.snrDb = 10.0;
  config.signalPower = 1.0e7;
  auto channel = std::make_unique<HfLoopbackChannel>(config);
  // Read now, because the channel moves into the device below. 10 dB is a factor of 10, so the
  // variance should be 1e7 / 10 * 8 = 8e6, a sigma of about 2828.
  const double sigma = channel->channel().noiseSigma();
  // SNR in 3 kHz: the noise over 24 kHz is eight times the in-band noise.
  EXPECT_NEAR(sigma * sigma, 1.0e7 / 10.0 * 8.0, 1.0e5);

  LoopbackDevice device(Pacing::AsFastAsPossible, std::move(channel));
  RecordingClient client;
  AudioSettings settings;
  AudioEngine engine(device, client, settings);
  engine.startAudio();
  ASSERT_TRUE(client.waitReceived(3));
  engine.stopAudio();
  // Silence played, noise heard: after decimation only the 0..4 kHz part of it is left.
  double power = 0.0;
  for (int16_t s : client.received[2]) power += static_cast<double>(s) * s;
  power /= 1920.0;
  // 8e6 * 4050 / 24000 = 1.35e6, an RMS of about 1160.
  const double expected = sigma * sigma * 4050.0 / 24000.0;
  // A power estimate from 1920 random samples scatters by some 3 %, so 15 % keeps chance failures
  // away.
  EXPECT_NEAR(power, expected, 0.15 * expected);
}

TEST(AudioFileDeviceTest, ReadsTheInputFileInOrderAndRecordsTheOutput) {
  const fs::path in = tempPath("in.wav"), out = tempPath("out.wav");
  std::vector<int16_t> samples;
  // Block b holds the constant 100 * b, so its level tells which block of the file it is and a
  // lost, doubled or swapped block shows.
  for (int b = 1; b <= 5; ++b) samples.insert(samples.end(), kBlockSamples, static_cast<int16_t>(100 * b));
  std::string error;
  ASSERT_TRUE(writeWav(in, 48000, samples.data(), samples.size(), error)) << error;

  RecordingClient client;
  client.queueTx(0.5f);
  AudioSettings settings;
  long long ticks = 0;
  {
    // Device and engine live in this inner scope so that both are gone, and the output file
    // complete, before it is read back. The tick count is saved outside for the same reason.
    FileAudioDevice device(in, out, Pacing::AsFastAsPossible);
    AudioEngine engine(device, client, settings);
    engine.startAudio();
    // Five blocks from the file and two from beyond its end, where the device keeps delivering
    // silence.
    ASSERT_TRUE(client.waitReceived(7));
    EXPECT_TRUE(device.inputFinished());
    engine.stopAudio();
    ticks = device.ticks();
  }
  const auto m = client.middles();
  EXPECT_EQ(std::vector<int16_t>(m.begin(), m.begin() + 6), (std::vector<int16_t>{100, 200, 300, 400, 500, 0}));

  WavData recorded;
  ASSERT_TRUE(readWav(out, recorded, error)) << error;
  EXPECT_EQ(recorded.sampleRate, 48000);
  // The clock may tick once more between the output's closing and the input's.
  const long long blocks = static_cast<long long>(recorded.samples.size()) / kBlockSamples;
  ASSERT_EQ(static_cast<long long>(recorded.samples.size()) % kBlockSamples, 0);
  ASSERT_GE(blocks, ticks - 1);
  ASSERT_LE(blocks, ticks);
  EXPECT_EQ(recorded.samples[kBlockSamples + 4800], 0);
  // The middle of the third block, after the two silent ones. The file holds what the device was
  // given, so the signal has passed the interpolator but no decimator, and the tolerance is half
  // that of the loopback test.
  EXPECT_NEAR(recorded.samples[2 * kBlockSamples + 4800], 12287, 0.005 * 12287);
  fs::remove(in);
  fs::remove(out);
}

TEST(AudioFileDeviceTest, InputOfAnotherRateAndFormatIsConvertedToTheSoundCardRate) {
  // Stereo float at 44100/s, both channels a constant quarter of full scale: the mix, converted
  // to 48000/s and decimated by the audio thread, keeps its level.
  const fs::path in = tempPath("cd.wav");
  // 2 * 44100 interleaved values are one second of stereo, or five blocks, so the four waited for
  // all lie within the file.
  ASSERT_TRUE(test::writeSoundFile(in, 44100, 2, SF_FORMAT_FLOAT, std::vector<float>(2 * 44100, 0.25f)));
  FileAudioDevice device(in, "", Pacing::AsFastAsPossible);
  RecordingClient client;
  AudioSettings settings;
  AudioEngine engine(device, client, settings);
  engine.startAudio();
  ASSERT_TRUE(client.waitReceived(4));
  engine.stopAudio();
  // 0.25 * 32768 = 8192. The third block is well clear of the start-up of both filters; the 2
  // allows for rounding.
  EXPECT_NEAR(client.middles()[2], 8192, 2);
  fs::remove(in);
}

TEST(AudioFileDeviceTest, UnusableInputFilesAreReportedAndOutputStillRuns) {
  const fs::path text = tempPath("text.wav");
  std::ofstream(text) << "not a sound file\n";
  struct Case {
    fs::path path;
    // Bad content gives the fixed BADFORMAT text, while a file that can't be opened gives its path
    // and then a reason. The reason comes after the prefix and is left unchecked.
    std::string expectPrefix;
  } cases[] = {{text, "Unable to Open Soundcard Input BADFORMAT"},
               {tempPath("missing.wav"), "Unable to Open Soundcard Input " + tempPath("missing.wav").string() + ": "}};
  for (const Case& c : cases) {
    FileAudioDevice device(c.path, "", Pacing::RealTime);
    RecordingClient client;
    AudioSettings settings;
    std::vector<std::string> warnings;
    AudioEngine engine(device, client, settings);
    // Has to be set before startAudio, since the devices are opened there and the warning comes
    // from that.
    engine.setWarningCallback([&](const std::string& t) { warnings.push_back(t); });
    engine.startAudio();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind(c.expectPrefix, 0), 0u) << warnings[0];
    EXPECT_FALSE(engine.inputOpened());
    // A failed input must not take the output down with it.
    EXPECT_TRUE(engine.outputOpened());
    engine.stopAudio();
  }
  fs::remove(text);
}

}  // namespace
}  // namespace rqvel

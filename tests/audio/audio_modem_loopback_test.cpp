// The station's audio path with the real modem: a message handed to startTransmit is played,
// comes back through the loopback and is decoded; and audio that starts and stops again and
// again while a transmission runs never hangs or leaks.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "audio/audio_engine.h"
#include "audio/hf_loopback_channel.h"
#include "audio/loopback_device.h"
#include "modem/modem_core.h"
#include "modem/tx/transmit_launcher.h"

namespace rqvel {
namespace {

uint8_t reversed(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

struct Station {
  ModemCore modem;
  ModemAudioClient client{modem};
  AudioSettings settings;
  std::mutex mutex;
  std::vector<uint8_t> bytes;
  std::atomic<int> txDone{0};
  std::unique_ptr<AudioEngine> engine;

  explicit Station(AudioDevice& device) {
    modem.setTxEnable(true);
    modem.setRxEnable(true);
    modem.setOutputBlockSize(1920);
    modem.setByteSink([this](int b) {
      std::lock_guard lock(mutex);
      bytes.push_back(static_cast<uint8_t>(b));
    });
    engine = std::make_unique<AudioEngine>(device, client, settings);
    modem.setEventSink([this](unsigned code, const float*) {
      if (code == EV_TX_START) engine->setTransmitting(1);
      if (code == EV_TX_DONE) {
        engine->setTransmitting(0);
        ++txDone;
      }
    });
  }
  size_t byteCount() {
    std::lock_guard lock(mutex);
    return bytes.size();
  }
};

// Real-time pacing as with a sound card, and as fast as the audio thread runs (the soak and
// the offline tools), where an audio thread that outran the transmitter would play silence
// in the middle of the message.
class DecodedByteExact : public ::testing::TestWithParam<Pacing> {};

TEST_P(DecodedByteExact, TransmittedMessageComesBackWhole) {
  channel::HfChannelConfig config;
  config.snrDb = 25.0;
  LoopbackDevice device(GetParam(), std::make_unique<HfLoopbackChannel>(config));
  Station station(device);
  station.settings.duplex = 1;  // hear our own transmission
  station.modem.setTxMode(kMode2400Short);
  TransmitLauncher launcher(station.modem);
  std::string text;
  // About three seconds of data: many transmit steps beyond the first four, which run at once.
  while (text.size() < 800) text += "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 ";
  const std::vector<uint8_t> message(text.begin(), text.end());

  station.engine->startAudio();
  launcher.startTransmit(SYNC_EOM, message.data(), static_cast<int>(message.size()));
  for (int t = 0; t < 200 && station.byteCount() < message.size() + 4; ++t)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int t = 0; t < 50 && station.txDone == 0; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  station.engine->stopAudio();
  launcher.wait();

  std::lock_guard lock(station.mutex);
  ASSERT_GE(station.bytes.size(), message.size() + 4);
  std::vector<uint8_t> got;
  for (size_t i = 0; i < message.size(); ++i) got.push_back(reversed(station.bytes[i]));
  EXPECT_EQ(got, message);
  EXPECT_EQ(station.bytes[message.size()], 0x4B);  // the end-of-message pattern follows
  EXPECT_EQ(station.txDone, 1);
  EXPECT_FALSE(station.engine->isTransmitting());
}

INSTANTIATE_TEST_SUITE_P(Pacing, DecodedByteExact, ::testing::Values(Pacing::RealTime, Pacing::AsFastAsPossible),
                         [](const auto& info) { return info.param == Pacing::RealTime ? "RealTime" : "AsFast"; });

TEST(AudioModemLoopbackTest, WithoutDuplexTheReceiverHearsNothingOfItsOwnTransmission) {
  LoopbackDevice device(Pacing::RealTime);
  Station station(device);
  station.settings.duplex = 0;
  station.modem.setTxMode(kMode2400Short);
  TransmitLauncher launcher(station.modem);
  const std::vector<uint8_t> message(40, 0x3C);
  station.engine->startAudio();
  launcher.startTransmit(SYNC_EOM, message.data(), static_cast<int>(message.size()));
  for (int t = 0; t < 100 && station.txDone == 0; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  station.engine->stopAudio();
  launcher.wait();
  const AudioStats s = station.engine->stats();
  EXPECT_EQ(station.txDone, 1);
  EXPECT_GE(s.txBlocks, 5);
  // Blocks answered with transmit signal came while transmitting, so went unheard (the first
  // may race EV_TX_START by one block).
  EXPECT_LE(s.receivedBlocks, s.processedBlocks - s.txBlocks + 1);
  EXPECT_EQ(s.outputBlocks, s.processedBlocks + 2);  // one output block per input block
  EXPECT_EQ(station.byteCount(), 0u);
}

TEST(AudioModemLoopbackTest, StartAndStopTwentyTimesWhileTransmittingThenTheTransmissionEnds) {
  LoopbackDevice device(Pacing::AsFastAsPossible);
  Station station(device);
  TransmitLauncher launcher(station.modem);
  std::vector<uint8_t> message(400, 0x55);
  launcher.startTransmit(SYNC_EOM, message.data(), static_cast<int>(message.size()));
  for (int round = 0; round < 20; ++round) {
    station.engine->startAudio();
    const int64_t before = station.engine->stats().processedBlocks;
    for (int t = 0; t < 2000 && station.engine->stats().processedBlocks < before + 3; ++t)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(station.engine->stats().processedBlocks, before + 3) << round;
    station.engine->stopAudio();
  }
  // Audio is gone for good: the transmission must drain and end on its own.
  for (int t = 0; t < 300 && launcher.running(); ++t) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(launcher.running());
  EXPECT_EQ(station.txDone, 1);
  launcher.wait();
}

}  // namespace
}  // namespace rqvel

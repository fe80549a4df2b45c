// The ether as a sound device under the real audio threads: two stations' engines in one
// process on one ether, in step and in real time.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

#include "audio/audio_backend.h"
#include "audio/audio_engine.h"
#include "audio/ether_device.h"
#include "recording_client.h"
#include "support/private_runtime_dir.h"

namespace rqvel {
namespace {

using test::RecordingClient;

struct Member {
  explicit Member(EtherSpec spec, int duplex = 0) : device(std::move(spec)) {
    settings.duplex = duplex;
    engine.setWarningCallback([this](const std::string& text) { warning = text; });
  }
  EtherDevice device;
  RecordingClient client;
  AudioSettings settings;
  AudioEngine engine{device, client, settings};
  std::string warning;
};

EtherSpec inStep(const std::string& name) { return EtherSpec{name, ether::kUnlimited, std::nullopt}; }

// The first block's middle sample that is not silence, or 0.
int16_t firstSound(RecordingClient& client) {
  for (int16_t v : client.middles())
    if (v != 0) return v;
  return 0;
}

class EtherDeviceTest : public ::testing::Test {
 protected:
  test::PrivateRuntimeDir runtime;
};

TEST_F(EtherDeviceTest, WhatOneStationPlaysTheOtherHearsAndItselfOnlyWithDuplex) {
  struct Case {
    int duplex;
    bool senderHearsItself;
  } cases[] = {{0, false}, {1, true}};
  for (const Case& c : cases) {
    Member sender(inStep("pair"), c.duplex), listener(inStep("pair"));
    sender.engine.startAudio();
    listener.engine.startAudio();
    ASSERT_TRUE(sender.engine.inputOpened()) << sender.warning;
    ASSERT_TRUE(listener.engine.inputOpened()) << listener.warning;
    ASSERT_TRUE(listener.client.waitReceived(3));
    sender.client.queueTx(0.5f);
    ASSERT_TRUE(listener.client.waitReceived(listener.client.receivedCount() + 8));
    ASSERT_TRUE(sender.client.waitReceived(sender.client.receivedCount() + 8));
    sender.engine.stopAudio();
    listener.engine.stopAudio();
    EXPECT_NEAR(firstSound(listener.client), 12287, 0.01 * 12287) << "duplex " << c.duplex;
    if (c.senderHearsItself) EXPECT_NEAR(firstSound(sender.client), 12287, 0.01 * 12287);
    else EXPECT_EQ(firstSound(sender.client), 0);
  }
}

// In step the ether waits for its slowest member: a station whose receiver is held up holds
// the others back rather than lose what they play, and what they queued meanwhile is not yet
// on the air (their radios stay keyed for it).
TEST_F(EtherDeviceTest, InStepNobodyRunsAheadOfAStationThatIsHeldUp) {
  Member a(inStep("slow")), b(inStep("slow"));
  a.engine.startAudio();
  b.engine.startAudio();
  ASSERT_TRUE(b.client.waitReceived(5));
  b.client.closeGate();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long long heldAt = a.device.ticks();
  const int64_t playedAt = a.device.outputSamplesDone();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(a.device.ticks() - heldAt, 0);
  EXPECT_EQ(a.device.outputSamplesDone(), playedAt);
  b.client.openGate();
  ASSERT_TRUE(a.client.waitReceived(a.client.receivedCount() + 20));
  EXPECT_GE(a.device.outputSamplesDone(), playedAt + 20 * 9600);
  a.engine.stopAudio();
  b.engine.stopAudio();
  EXPECT_EQ(a.engine.stats().overruns + b.engine.stats().overruns, 0);
}

TEST_F(EtherDeviceTest, InRealTimeEveryMemberTicksFiveTimesASecond) {
  Member a(EtherSpec{"beat", ether::kRealTime, std::nullopt});
  a.engine.startAudio();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Member b(EtherSpec{"beat", ether::kRealTime, std::nullopt});
  b.engine.startAudio();
  const long long a0 = a.device.ticks(), b0 = b.device.ticks();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const long long a1 = a.device.ticks(), b1 = b.device.ticks();
  a.engine.stopAudio();
  b.engine.stopAudio();
  EXPECT_NEAR(a1 - a0, 5, 1);
  EXPECT_NEAR(b1 - b0, 5, 1);
}

TEST_F(EtherDeviceTest, AStationAtAnotherSpeedIsRefusedWithTheReason) {
  Member a(EtherSpec{"pace", ether::kRealTime, std::nullopt});
  a.engine.startAudio();
  Member b(EtherSpec{"pace", 4.0, std::nullopt});
  b.engine.startAudio();
  EXPECT_FALSE(b.engine.inputOpened());
  EXPECT_EQ(b.warning,
            "Unable to Open Soundcard Input ether \"pace\": the ether runs in real time, not at up to 4 times real time");
  a.engine.stopAudio();
  b.engine.stopAudio();
}

// The band's noise is there before anyone transmits, at the level the listener's snr= sets
// against a transmission at the default level.
TEST_F(EtherDeviceTest, AListenersNoiseIsThereFromTheStartAtItsSnr) {
  struct Case {
    double snrDb;
  } cases[] = {{10.0}, {20.0}};
  for (const Case& c : cases) {
    channel::HfChannelConfig config;
    config.snrDb = c.snrDb;
    Member listener(EtherSpec{"noise", ether::kUnlimited, config});
    listener.engine.startAudio();
    ASSERT_TRUE(listener.client.waitReceived(4));
    listener.engine.stopAudio();
    double power = 0;
    const std::vector<int16_t>& first = listener.client.received.at(0);
    for (int16_t v : first) power += static_cast<double>(v) * v;
    power /= static_cast<double>(first.size());
    // White noise of P / SNR in 3 kHz; the decimator passes about 4 kHz of it.
    const double expected = kEtherReferencePower / std::pow(10.0, c.snrDb / 10.0) * 4000.0 / 3000.0;
    EXPECT_NEAR(10 * std::log10(power), 10 * std::log10(expected), 1.5) << c.snrDb << " dB";
  }
}

TEST(EtherBackendTest, SpecNamesTheEtherItsSpeedAndChannel) {
  struct Case {
    const char* spec;
    const char* name;
    double speed;
    bool channel;
    const char* errorPart;
  } cases[] = {
      {"ether", "default", ether::kRealTime, false, ""},
      {"ether:lab", "lab", ether::kRealTime, false, ""},
      {"ether:lab,fast", "lab", ether::kUnlimited, false, ""},
      {"ether:lab,speed=20,channel=poor,snr=18,foff=2.5,delay=3,seed=4", "lab", 20.0, true, ""},
      {"ether:snr=10", "default", ether::kRealTime, true, ""},
      {"ether:fast", "fast", ether::kRealTime, false, ""},
      {"ether:lab,speed=0.5", nullptr, 0, false, "1 or more"},
      {"ether:lab,speed=4,fast", nullptr, 0, false, "not both"},
      {"ether:lab,volume=3", nullptr, 0, false, "unknown ether option \"volume\""},
      {"ether:lab,snr=loud", nullptr, 0, false, "ether option \"snr\" needs a number"},
      {"ether:lab,delay=20", nullptr, 0, false, "delay must be 0..10 ms"},
      {"ether:a/b", nullptr, 0, false, "an ether's name holds only"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto device = makeAudioDevice(c.spec, error);
    const auto* ether = dynamic_cast<const EtherDevice*>(device.get());
    if (!c.name) {
      EXPECT_EQ(ether, nullptr) << c.spec;
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.spec << ": " << error;
      continue;
    }
    ASSERT_NE(ether, nullptr) << c.spec << ": " << error;
    EXPECT_EQ(ether->spec().name, c.name) << c.spec;
    EXPECT_EQ(ether->spec().speed, c.speed) << c.spec;
    EXPECT_EQ(ether->spec().channel.has_value(), c.channel) << c.spec;
  }
  std::string error;
  const auto device = makeAudioDevice("ether:lab,channel=poor,delay=3,foff=2.5", error);
  const auto& config = *dynamic_cast<const EtherDevice&>(*device).spec().channel;
  EXPECT_EQ(config.paths, 2);
  EXPECT_EQ(config.delayMs, 3.0);
  EXPECT_EQ(config.spreadHz, 1.0) << "the preset's fading stays";
  EXPECT_EQ(config.carrierOffsetHz, 2.5);
}

}  // namespace
}  // namespace rqvel

// Loopback with the impairments a real receiver meets: carrier offsets, the three carriers,
// leading silence or noise of random length, and two transmissions back to back.
#include <gtest/gtest.h>

#include <random>

#include "loopback_support.h"

namespace rqvel {
namespace {

using namespace rqvel::testing;

size_t messageBytes(DataRateMode mode) {
  switch (mode) {
    case kMode75Short: case kMode75Long: return 20;
    case kMode600Short: case kMode600Long: return 150;
    case kMode1200Short: case kMode1200Long: return 300;
    default: return 500;
  }
}

struct Received {
  std::vector<std::string> messages;
  std::vector<std::string> lines;
};

Received receive(const std::vector<float>& audio, int carrierHz = 1800) {
  RecordingReceiver rx;
  rx.modem->setCarrierFrequency(carrierHz);
  MessageAssembler assembler(rx, SYNC_EOM);
  rx.feed(throughSoundCard(audio));
  rx.drain();
  return Received{assembler.messages, rx.lines};
}

struct OffsetCase {
  DataRateMode mode;
  double hz;
};

class LoopbackOffsets : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(LoopbackOffsets, DecodesAndMeasuresTheOffset) {
  const OffsetCase c = GetParam();
  const auto message = randomBytes(messageBytes(c.mode), 40 + c.mode);
  auto audio = transmitAudio(c.mode, TxVariant::SyncEom, message);
  audio.insert(audio.begin(), 900, 0.0f);
  const Received r = receive(shiftFrequency(audio, c.hz));
  ASSERT_EQ(r.messages.size(), 1u) << modeParams(c.mode).name << " " << c.hz;
  EXPECT_TRUE(r.messages[0] == asText(message)) << modeParams(c.mode).name << " " << c.hz;
  EXPECT_NEAR(loggedDataStateHz(r.lines), c.hz, 1.5) << modeParams(c.mode).name;
  EXPECT_NEAR(loggedFigure(r.lines, "Preamble Freq. Error: "), c.hz, 1.5) << modeParams(c.mode).name;
}

std::vector<OffsetCase> offsetCases() {
  std::vector<OffsetCase> v;
  for (DataRateMode m : {kMode2400Short, kMode1200Long, kMode600Short, kMode75Short})
    for (double hz : {-250.0, -75.0, -40.0, 40.0, 75.0, 200.0}) v.push_back({m, hz});
  return v;
}

INSTANTIATE_TEST_SUITE_P(FourModes, LoopbackOffsets, ::testing::ValuesIn(offsetCases()),
                         [](const ::testing::TestParamInfo<OffsetCase>& info) {
                           return std::string(modeParams(info.param.mode).code) + (info.param.hz < 0 ? "_minus" : "_plus") +
                                  std::to_string(static_cast<int>(std::abs(info.param.hz)));
                         });

TEST(LoopbackCarriers, EachCarrierDecodesAndAWrongOneDoesNot) {
  const auto message = randomBytes(300, 5);
  for (int carrier : {1800, 1650, 1500}) {
    const auto audio = transmitAudio(kMode1200Short, TxVariant::SyncEom, message, carrier);
    const Received right = receive(audio, carrier);
    ASSERT_EQ(right.messages.size(), 1u) << carrier;
    EXPECT_TRUE(right.messages[0] == asText(message)) << carrier;
    // 300 Hz off is beyond what the preamble search accepts; 150 Hz off is a mistuned radio.
    const int other = carrier == 1800 ? 1500 : carrier == 1500 ? 1800 : 1500;
    const Received wrong = receive(audio, other);
    EXPECT_EQ(wrong.messages.empty(), std::abs(other - carrier) > 250) << carrier << " received at " << other;
  }
}

TEST(LoopbackLeadIn, RandomSilenceOrNoiseBeforeTheTransmission) {
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 4; ++trial) {
    const DataRateMode mode = trial % 2 ? kMode2400Long : kMode600Short;
    const auto message = randomBytes(messageBytes(mode), 90 + trial);
    const auto tx = transmitAudio(mode, TxVariant::SyncEom, message);
    const int lead = std::uniform_int_distribution<int>(0, 5 * kSamplesPerStep)(rng);
    std::vector<float> audio(lead, 0.0f);
    if (trial >= 2) {  // noise at about 20 dB below the signal instead of silence
      std::normal_distribution<float> g(0.0f, 0.035f);
      for (auto& x : audio) x = g(rng);
    }
    audio.insert(audio.end(), tx.begin(), tx.end());
    const Received r = receive(audio);
    ASSERT_EQ(r.messages.size(), 1u) << "trial " << trial << " lead " << lead;
    EXPECT_TRUE(r.messages[0] == asText(message)) << "trial " << trial;
  }
}

TEST(LoopbackBackToBack, TwoModesInOneRecording) {
  const auto first = randomBytes(400, 11);
  const auto second = randomBytes(120, 12);
  auto audio = transmitAudio(kMode2400Short, TxVariant::SyncEom, first);
  const auto next = transmitAudio(kMode300Long, TxVariant::SyncEom, second);
  audio.insert(audio.end(), 2000, 0.0f);
  audio.insert(audio.end(), next.begin(), next.end());
  const Received r = receive(audio);
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_TRUE(r.messages[0] == asText(first));
  EXPECT_TRUE(r.messages[1] == asText(second));
}

int loggedFramePosition(const std::vector<std::string>& lines) {
  for (const auto& l : lines) {
    const auto pos = l.find("Reset Frame Restart = ");
    if (pos != std::string::npos) return std::stoi(l.substr(pos + 22));
  }
  return -1;
}

// A sender whose clock is off by 150 ppm moves the frame start by about 3.5 samples over a long
// preamble. Placed next to the edge of the search range it drifts across it during the
// countdown, so the detector sees the neighbouring frame at the other edge.
TEST(LoopbackClock, PreambleDriftingAcrossTheSearchEdgeIsFollowed) {
  const auto message = randomBytes(3000, 21);
  const auto audio = transmitAudio(kMode2400Long, TxVariant::SyncEom, message);
  const std::vector<float> head(audio.begin(), audio.begin() + 26 * kSamplesPerStep);
  // Where a lead-in of 1000 samples puts the frame start (two samples per 4800/s position).
  RecordingReceiver probe;
  probe.feedSilence(1000);
  probe.feed(toInt16(resampleClock(head, 0.0)));
  probe.drain(3);
  const int start = loggedFramePosition(probe.lines) + 16;
  ASSERT_GE(start, 16);
  struct Case {
    double ppm;
    int frameStart;  // the edge it drifts towards
  } cases[] = {{150.0, 17}, {-150.0, 974}};
  for (const Case& c : cases) {
    const int lead = ((1000 + 2 * (c.frameStart - start)) % 1920 + 1920) % 1920;
    RecordingReceiver rx;
    MessageAssembler assembler(rx, SYNC_EOM);
    rx.feedSilence(lead);
    rx.feed(toInt16(resampleClock(audio, c.ppm)));
    rx.drain();
    ASSERT_EQ(assembler.messages.size(), 1u) << c.ppm;
    EXPECT_TRUE(assembler.messages[0] == asText(message)) << c.ppm;
    EXPECT_FALSE(rx.logged("Preamble errors")) << c.ppm;
  }
}

}  // namespace
}  // namespace rqvel

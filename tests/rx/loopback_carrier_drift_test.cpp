// Loopback with a carrier that drifts after the preamble (a transmitter warming up, or a
// preamble frequency estimate spoilt by a fade): the equaliser alone cannot follow a rotation
// of a few hertz, so the probes must steer the carrier during the data.
#include <gtest/gtest.h>

#include <functional>

#include "loopback_support.h"

namespace rqvel {
namespace {

using namespace rqvel::testing;

struct DriftCase {
  DataRateMode mode;
  double endHz;  // offset reached at the end of the transmission, from 0 Hz at its start
};

class LoopbackCarrierDrift : public ::testing::TestWithParam<DriftCase> {};

// The message received through the sound card path, its carrier shifted by hzAt(n) Hz at sample
// n, 20 dB above the noise: the messages assembled and the receiver's lines.
struct Heard {
  std::vector<std::string> messages, lines;
};

Heard throughDrift(DataRateMode mode, const std::vector<uint8_t>& message, const std::function<double(size_t)>& hzAt) {
  auto audio = shiftFrequencyBy(transmitAudio(mode, TxVariant::SyncEom, message), hzAt);
  const double power = meanPower(audio);
  audio.insert(audio.begin(), 900, 0.0f);
  addNoise(audio, 20.0, 5, power);
  audio.resize(audio.size() + kSampleRate, 0.0f);
  RecordingReceiver rx;
  MessageAssembler assembler(rx, SYNC_EOM);
  rx.feed(throughSoundCard(audio));
  rx.drain();
  return Heard{assembler.messages, rx.lines};
}

TEST_P(LoopbackCarrierDrift, MessageSurvivesADriftingCarrier) {
  const DriftCase c = GetParam();
  const auto message = randomBytes(isLongInterleave(c.mode) ? 1500 : 900, 11);
  const double length = static_cast<double>(transmitAudio(c.mode, TxVariant::SyncEom, message).size());
  const Heard heard = throughDrift(c.mode, message, [&](size_t n) { return c.endHz * static_cast<double>(n) / length; });
  ASSERT_EQ(heard.messages.size(), 1u) << "drift to " << c.endHz << " Hz";
  EXPECT_TRUE(heard.messages[0] == asText(message));
}

INSTANTIATE_TEST_SUITE_P(Modes, LoopbackCarrierDrift,
                         ::testing::Values(DriftCase{kMode2400Short, 6.0}, DriftCase{kMode2400Short, -6.0},
                                           DriftCase{kMode2400Long, 4.0}, DriftCase{kMode1200Long, -4.0},
                                           DriftCase{kMode600Short, 6.0}),
                         [](const ::testing::TestParamInfo<DriftCase>& info) {
                           return std::string(modeParams(info.param.mode).code) + (info.param.endHz < 0 ? "_down" : "_up");
                         });

// A mistuned radio whose carrier goes on drifting at 1 Hz/s (warming up) through a long
// message: the preamble is found far off nominal and every receiver path follows the rest.
TEST(LoopbackMistunedDrift, MessageSurvivesAnOffsetThatKeepsDrifting) {
  struct Case {
    DataRateMode mode;
    double startHz, hzPerSecond;
    size_t bytes;
  } cases[] = {{kMode75Long, 250.0, 1.0, 300}, {kMode600Long, -250.0, -1.0, 1500}, {kMode2400Short, 200.0, -1.0, 4000}};
  for (const Case& c : cases) {
    const auto message = randomBytes(c.bytes, 12);
    const Heard heard = throughDrift(c.mode, message, [&](size_t n) {
      return c.startHz + c.hzPerSecond * static_cast<double>(n) / kSampleRate;
    });
    const std::string name = std::string(modeParams(c.mode).code) + " from " + std::to_string(c.startHz) + " Hz";
    ASSERT_EQ(heard.messages.size(), 1u) << name;
    EXPECT_TRUE(heard.messages[0] == asText(message)) << name;
    EXPECT_NEAR(loggedFigure(heard.lines, "Preamble Freq. Error: "), c.startHz, 1.5) << name;
  }
}

}  // namespace
}  // namespace rqvel

// Loopback through a steady two-path channel (an echo 2 ms late, no carrier offset): the
// receiver must not read a frequency error into the echo, or the equaliser chases a rotation
// that is not there and the message is lost.
#include <gtest/gtest.h>

#include <complex>

#include "loopback_support.h"

namespace rqvel {
namespace {

using namespace rqvel::testing;

// audio plus a copy `delay` samples late, scaled by gain and turned by phase radians (the turn
// through the analytic signal, as a real channel's path phase would be).
std::vector<float> withEcho(const std::vector<float>& audio, int delay, double gain, double phase) {
  const std::vector<double> q = quadrature(audio);
  std::vector<float> out(audio.size() + delay, 0.0f);
  for (size_t n = 0; n < audio.size(); ++n) {
    out[n] += static_cast<float>(audio[n] / (1.0 + gain));
    out[n + delay] += static_cast<float>(gain * (audio[n] * std::cos(phase) - q[n] * std::sin(phase)) / (1.0 + gain));
  }
  return out;
}

struct EchoCase {
  DataRateMode mode;
  double gain;
  int phaseDegrees;
};

class LoopbackEcho : public ::testing::TestWithParam<EchoCase> {};

TEST_P(LoopbackEcho, NoFrequencyErrorIsReadIntoAnEcho) {
  const EchoCase c = GetParam();
  const auto message = randomBytes(600, 7);
  auto audio = transmitAudio(c.mode, TxVariant::SyncEom, message);
  audio.insert(audio.begin(), 900, 0.0f);
  audio = withEcho(audio, 19, c.gain, c.phaseDegrees * M_PI / 180.0);
  audio.resize(audio.size() + kSampleRate, 0.0f);

  RecordingReceiver rx;
  MessageAssembler assembler(rx, SYNC_EOM);
  rx.feed(throughSoundCard(audio));
  rx.drain();
  // The log line has one decimal: a residual of 0.1 Hz or less reads as one.
  EXPECT_NEAR(loggedDataStateHz(rx.lines), 0.0f, 0.15f);
  ASSERT_EQ(assembler.messages.size(), 1u);
  EXPECT_TRUE(assembler.messages[0] == asText(message));
}

std::vector<EchoCase> echoCases() {
  std::vector<EchoCase> v;
  for (DataRateMode m : {kMode2400Short, kMode2400Long})
    for (int deg : {0, 90, 180, 270}) v.push_back({m, 0.9, deg});
  return v;
}

INSTANTIATE_TEST_SUITE_P(TwoModes, LoopbackEcho, ::testing::ValuesIn(echoCases()),
                         [](const ::testing::TestParamInfo<EchoCase>& info) {
                           return std::string(modeParams(info.param.mode).code) + "_" +
                                  std::to_string(info.param.phaseDegrees) + "deg";
                         });

// 75 bit/s through a 5 ms echo whose first path dies half way through the data: the preamble
// was found on the first path, and from then on only the echo, 24 baseband samples later,
// carries the message. The Walsh window must reach it.
TEST(LoopbackEcho, A75BpsMessageCarriesOnOnAFiveMillisecondEchoWhenTheFirstPathDies) {
  constexpr int kDelay = 48;  // 5 ms at 9600 samples/s
  const auto message = randomBytes(60, 11);
  auto audio = transmitAudio(kMode75Short, TxVariant::SyncEom, message);
  audio.insert(audio.begin(), 900, 0.0f);
  const size_t cut = audio.size() / 2;
  std::vector<float> twoPaths(audio.size() + kDelay, 0.0f);
  for (size_t n = 0; n < audio.size(); ++n) {
    if (n < cut) twoPaths[n] += 0.6f * audio[n];
    twoPaths[n + kDelay] += 0.4f * audio[n];
  }
  twoPaths.resize(twoPaths.size() + kSampleRate, 0.0f);

  RecordingReceiver rx;
  MessageAssembler assembler(rx, SYNC_EOM);
  rx.feed(throughSoundCard(twoPaths));
  rx.drain();
  ASSERT_EQ(assembler.messages.size(), 1u);
  EXPECT_TRUE(assembler.messages[0] == asText(message));
}

}  // namespace
}  // namespace rqvel

// The data half on real transmissions: the transmitter's audio through the receive front end,
// the preamble detector for timing and carrier, then pretraining, the frame walk, the
// de-interleavers and the decoder, driven the way the receiver's state machine drives them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "modem/mode_table.h"
#include "modem/modem_core.h"
#include "modem/rx/data_demodulator.h"
#include "modem/rx/front_end.h"
#include "modem/rx/preamble_detector.h"

namespace rqvel {
namespace {

std::vector<int16_t> transmit(int mode, const std::vector<uint8_t>& bytes, TxVariant variant = TxVariant::SyncEom) {
  auto tx = std::make_unique<ModemCore>();
  tx->setTxEnable(true);
  tx->setOutputBlockSize(1920);
  tx->setTxMode(mode);
  EXPECT_TRUE(tx->beginTransmit(variant, bytes.data(), static_cast<int>(bytes.size())));
  std::vector<float> audio;
  while (tx->txState() != 0 || audio.empty()) {
    tx->transmitStep();
    while (float* b = tx->takeTxBlock()) {
      audio.insert(audio.end(), b, b + 1920);
      tx->releaseTxBlock(b);
    }
  }
  std::vector<int16_t> pcm;
  for (float x : audio) pcm.push_back(static_cast<int16_t>(std::lround(x * 32767.0f * 0.75f)));
  return pcm;
}

struct Reception {
  std::vector<uint8_t> bytes;
  std::vector<std::string> lines;
  std::vector<float> probeFails;
  int dataMarkers = 0;
  int dataBlocks = 0;
  int carrierDecisions = 0;
  double knownSignRatio = 0;
  int framePosition = -1;  // where the data state began
  int timingShift = 0;     // how far the walk followed the symbol timing
};

// A stripped-down state machine: two consistent search detections, tracking to count 0,
// then the data state until the audio ends.
Reception receive(const std::vector<int16_t>& pcm, float noiseRms = 0.0f, unsigned seed = 1) {
  Reception run;
  auto ctx = std::make_unique<ModemContext>();
  auto shared = std::make_unique<RxShared>();
  ctx->byteSink = [&](int b) { run.bytes.push_back(static_cast<uint8_t>(b)); };
  ctx->eventSink = [&](unsigned code, const float* p) {
    if (code == EV_PROBE_FAILS) run.probeFails.push_back(*p);
    if (code != EV_TEXT) return;
    if (eventSentinel(p) == kSentinelDataState) ++run.dataMarkers;
    else if (!isEventSentinel(p)) run.lines.push_back(eventText(p));
  };
  auto fe = std::make_unique<FrontEnd>();
  auto det = std::make_unique<PreambleDetector>(*ctx);
  auto demod = std::make_unique<DataDemodulator>(*ctx, *shared);
  FrequencyCorrector corrector;
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, noiseRms);

  std::vector<int16_t> samples = pcm;
  samples.resize(samples.size() + 6 * 1920, 0);
  for (auto& s : samples) s = static_cast<int16_t>(std::clamp(std::lround(s + (noiseRms > 0 ? noise(rng) : 0.0f)), -32768L, 32767L));

  int state = 0, lastMode = -1, lastCount = -1, expected = -1, framePosition = 0, mode = 0;
  long long signErrors = 0, knownSymbols = 0;
  for (size_t at = 0; at + 1920 <= samples.size(); at += 1920) {
    fe->addSamples(&samples[at], 1920);
    fe->processBlock(1800, 0, shared->baseband.data());
    Complex* bb = shared->baseband.data();
    if (state == 0) {
      const PreambleDetection d = det->search(bb, nullptr);
      if (d.position < 0) continue;
      if (d.mode == lastMode && lastCount == d.count + 1) {
        state = 1;
        mode = d.mode;
        expected = d.count;
        shared->freqCorrection = d.freqCorrection;
        demod->configure(mode);
        framePosition = d.position - 16;
        run.framePosition = framePosition;
      }
      lastMode = d.mode;
      lastCount = d.count;
      if (state == 0 || expected != 0) continue;
    }
    if (state == 1) {
      if (expected != 0) {
        --expected;
        const PreambleDetection d = det->track(bb, nullptr);
        if (d.count != 0 && expected != 0) continue;
      }
      demod->resetEqualiser();
      corrector.apply(bb, shared->freqCorrection, kBasebandLength);
      if (mode <= kMode75Long) det->multipathProfile(framePosition + 16, shared->multipathWeights.data());
      else demod->pretrainOnPreamble(bb + framePosition, mode, 0);
      demod->beginData();
      shared->knownSignErrors = shared->knownSymbols = 0;
      state = 2;
      continue;
    }
    corrector.apply(bb + kNewestBlockStart, shared->freqCorrection, kBasebandBlock);
    demod->demodulateBlock(bb + framePosition);
    ++run.dataBlocks;
    if (shared->carrierDetectDue) {
      shared->carrierDetectDue = false;
      ++run.carrierDecisions;
      // Only while the signal lasts: after it the decisions see silence.
      if (run.carrierDecisions == 1) {
        signErrors += shared->knownSignErrors;
        knownSymbols += shared->knownSymbols;
      }
      shared->knownSignErrors = shared->knownSymbols = 0;
    }
  }
  run.timingShift = demod->timingShift();
  run.knownSignRatio = knownSymbols ? static_cast<double>(signErrors) / knownSymbols : 0.0;
  return run;
}

std::vector<uint8_t> randomBytes(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// The receiver hands out bytes with the earliest bit in the most significant position; the
// transmitter sends each user byte least significant bit first.
uint8_t reversed(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

void expectMessage(const Reception& run, const std::vector<uint8_t>& message) {
  ASSERT_GE(run.bytes.size(), message.size() + 4);
  int wrong = 0;
  for (size_t i = 0; i < message.size(); ++i) wrong += reversed(run.bytes[i]) != message[i];
  EXPECT_EQ(wrong, 0);
  // The end-of-message pattern follows, byte aligned, as sent (most significant bit first).
  EXPECT_EQ(run.bytes[message.size()], 0x4B);
  EXPECT_EQ(run.bytes[message.size() + 1], 0x65);
  EXPECT_EQ(run.bytes[message.size() + 2], 0xA5);
  EXPECT_EQ(run.bytes[message.size() + 3], 0xB2);
}

class DataFrameWalk : public ::testing::TestWithParam<int> {};

TEST_P(DataFrameWalk, CleanTransmissionDecodesByteExact) {
  const int mode = GetParam();
  const int n = mode <= kMode75Long ? 40 : mode <= kMode150Long ? 100 : 600;
  const std::vector<uint8_t> message = randomBytes(n, 100 + mode);
  const Reception run = receive(transmit(mode, message));
  expectMessage(run, message);
  if (mode != kMode4800Uncoded) {
    EXPECT_EQ(run.dataMarkers, 1);
    if (!isLongInterleave(mode)) {
      EXPECT_GE(run.carrierDecisions, 1);
    }
  } else {
    EXPECT_EQ(run.dataMarkers, 0);
  }
  if (mode >= kMode150Short) {
    // Ordinary probe groups only: every interleaver block ends with the D1 and D2 groups.
    const ModeParams& p = modeParams(mode);
    const int groups = mode <= kMode1200Long ? 12 : 10;
    ASSERT_FALSE(run.probeFails.empty());
    EXPECT_EQ(run.probeFails.front(), 0.0f);
    const int blocksInFirstInterleaverBlock = p.framesPerBlock / groups;
    int events = 0;
    for (size_t i = 0; i < run.probeFails.size() && run.probeFails[i] == 0.0f; ++i) ++events;
    EXPECT_GE(events, blocksInFirstInterleaverBlock * groups - 2);
    // A long message's first decision comes after the signal has ended.
    if (!isLongInterleave(mode)) {
      EXPECT_LT(run.knownSignRatio, 0.001);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LongInterleaveModes, DataFrameWalk,
                         ::testing::Values(kMode75Long, kMode150Long, kMode600Long, kMode1200Long, kMode2400Long));

INSTANTIATE_TEST_SUITE_P(ShortInterleaveModes, DataFrameWalk,
                         ::testing::Values(kMode75Short, kMode150Short, kMode300Short, kMode600Short, kMode1200Short,
                                           kMode2400Short, kMode2400Voice, kMode4800Uncoded));

// Noise rms (in 16-bit units, white over 0..4800 Hz) that gives the SNR in a 3 kHz band.
float noiseFor3kHzSnr(const std::vector<int16_t>& pcm, double snrDb) {
  double power = 0;
  size_t n = 0;
  for (int16_t s : pcm)
    if (s != 0) {
      power += static_cast<double>(s) * s;
      ++n;
    }
  power /= static_cast<double>(n);
  const double noiseIn3k = power / std::pow(10.0, snrDb / 10.0);
  return static_cast<float>(std::sqrt(noiseIn3k * 4800.0 / 3000.0));
}

struct NoiseCase {
  int mode;
  double snrDb;
  int bytes;
};

class DataFrameWalkNoise : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(DataFrameWalkNoise, DecodesWithoutBitErrors) {
  const NoiseCase c = GetParam();
  const std::vector<uint8_t> message = randomBytes(c.bytes, 7);
  const std::vector<int16_t> pcm = transmit(c.mode, message);
  const Reception run = receive(pcm, noiseFor3kHzSnr(pcm, c.snrDb), 3);
  expectMessage(run, message);
}

INSTANTIATE_TEST_SUITE_P(WhiteNoise, DataFrameWalkNoise,
                         ::testing::Values(NoiseCase{kMode2400Short, 15.0, 600}, NoiseCase{kMode75Short, 0.0, 30},
                                           NoiseCase{kMode600Short, 3.0, 200}));

// The sending sound card's clock runs fast by ppm: the receiver reads the transmission at
// positions 0, r, 2r, ... (r = 1 + ppm / 1e6), through a Hann-windowed sinc of 32 taps.
std::vector<int16_t> withClockOffset(const std::vector<int16_t>& in, double ppm) {
  const double r = 1.0 + ppm * 1e-6;
  std::vector<int16_t> out;
  for (double t = 0; t + 17 < static_cast<double>(in.size()); t += r) {
    const long base = static_cast<long>(std::floor(t));
    const double frac = t - static_cast<double>(base);
    double acc = 0;
    for (int k = -15; k <= 16; ++k) {
      const long i = base + k;
      if (i < 0) continue;
      const double d = k - frac;
      const double sinc = std::abs(d) < 1e-9 ? 1.0 : std::sin(M_PI * d) / (M_PI * d);
      const double w = 0.5 + 0.5 * std::cos(M_PI * d / 17.0);
      acc += in[i] * sinc * w;
    }
    out.push_back(static_cast<int16_t>(std::clamp(std::lround(acc), -32768L, 32767L)));
  }
  return out;
}

struct ClockCase {
  const char* name;
  int mode;
  double ppm;
  int targetPosition;  // where the data frames should start in the history
  int bytes;
};

class DataFrameWalkClock : public ::testing::TestWithParam<ClockCase> {};

// Without following the symbol timing the equaliser's window loses the signal after about
// eight symbols of drift (60 s of 2400 BPS LONG at 60 ppm); these drift by 12 to 30 symbols.
TEST_P(DataFrameWalkClock, FollowsADriftingSymbolClock) {
  const ClockCase c = GetParam();
  const std::vector<uint8_t> message = randomBytes(c.bytes, 11);
  const std::vector<int16_t> pcm = transmit(c.mode, message);
  const int natural = receive(pcm).framePosition;
  ASSERT_GE(natural, 0);
  // Silence in front moves the frame start: two samples at 9600/s per sample at 4800/s.
  const int lead = 2 * (((c.targetPosition - natural) % kBasebandBlock + kBasebandBlock) % kBasebandBlock);
  std::vector<int16_t> shifted(lead, 0);
  shifted.insert(shifted.end(), pcm.begin(), pcm.end());
  const Reception run = receive(withClockOffset(shifted, c.ppm));
  EXPECT_NEAR(run.framePosition, c.targetPosition, 2);
  expectMessage(run, message);
  // A fast sender brings the symbols earlier: the walk moves down (or wraps a block up).
  if (c.ppm > 0) {
    EXPECT_TRUE(run.timingShift < -8 || run.timingShift > 800) << run.timingShift;
  } else {
    EXPECT_GT(run.timingShift, 8);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Drift, DataFrameWalkClock,
    ::testing::Values(ClockCase{"Fast2400S", kMode2400Short, 400.0, 500, 4500},
                      ClockCase{"Slow2400S", kMode2400Short, -400.0, 500, 4500},
                      ClockCase{"FastAcrossTheHistoryStart", kMode2400Short, 400.0, 20, 4500},
                      ClockCase{"Fast600S", kMode600Short, 500.0, 300, 1000},
                      ClockCase{"Slow75S", kMode75Short, -400.0, 600, 120}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rqvel

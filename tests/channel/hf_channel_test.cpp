// HfChannel as a component: streaming, repeatability, configuration, presets, radio filter.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "channel/channel_presets.h"
#include "channel/hf_channel.h"
#include "channel_signals.h"

namespace rqvel::channel {
namespace {

using namespace testing;

// The generator is local and seeded, so one seed gives the same samples on each call. A standard
// deviation of 0.2 means a mean power of about 0.04.
std::vector<float> noiseSignal(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<float> normal(0.0f, 0.2f);
  std::vector<float> x(n);
  for (float& v : x) v = normal(rng);
  return x;
}

// Starts from two fading paths and adds noise, the radio filter and both offsets, so the tests
// that use it run these stages together. The seed is fixed: two channels built from this config
// draw the same random values, and a test that wants another run must change c.seed itself.
HfChannelConfig everythingOn(int sampleRate) {
  HfChannelConfig c = *presetConfig("poor", sampleRate);
  c.snrDb = 12.0;
  c.bandLimit = true;
  c.carrierOffsetHz = 3.5;
  c.clockOffsetPpm = -80.0;
  c.seed = 42;
  return c;
}

TEST(HfChannel, AnyBlockSplitGivesTheSameOutput) {
  // Output is compared bit for bit, so state that depended on where a block ends would show. The
  // sizes include the smallest block, one that divides both rates (1920) and two that leave a
  // remainder: 9600 samples are 1371 blocks of 7 and 3 samples more.
  for (const int rate : {9600, 48000}) {
    const std::vector<float> in = noiseSignal(static_cast<size_t>(rate), 1);
    HfChannel whole(everythingOn(rate));
    const std::vector<float> expected = passThrough(whole, in, static_cast<int>(in.size()));
    for (const int block : {1, 7, 1920, 4801}) {
      // Each block size needs a new channel, so that it starts from the same seed and an empty
      // history as the reference did.
      HfChannel split(everythingOn(rate));
      EXPECT_EQ(passThrough(split, in, block), expected) << rate << "/s in blocks of " << block;
    }
  }
}

TEST(HfChannel, SeedRepeatsARunAndOtherSeedsDiffer) {
  const std::vector<float> in = noiseSignal(9600, 2);
  HfChannel a(everythingOn(9600)), b(everythingOn(9600));
  HfChannelConfig other = everythingOn(9600);
  // Only the seed changes, so a difference between outA and the output of c can come from nothing
  // but the random values.
  other.seed = 43;
  HfChannel c(other);
  const std::vector<float> outA = passThrough(a, in);
  EXPECT_EQ(outA, passThrough(b, in));
  EXPECT_NE(outA, passThrough(c, in));
}

TEST(HfChannel, AwgnWithoutNoiseIsAPureDelay) {
  // A band-limited signal (a sum of tones in the radio band) comes out unchanged, latency later.
  for (const int rate : {9600, 48000}) {
    // The preset leaves snrDb unset, so no noise is added and the input can be compared sample by
    // sample.
    HfChannel channel(*presetConfig("awgn", rate));
    std::vector<float> in = tone(700.0, 0.3, rate, 1.0);
    const std::vector<float> t2 = tone(2900.0, 0.2, rate, 1.0);
    for (size_t n = 0; n < in.size(); ++n) in[n] += t2[n];
    const std::vector<float> out = passThrough(channel, in);
    ASSERT_EQ(out.size(), in.size());
    const size_t latency = channel.latencySamples();
    // Starting at latency keeps the unsigned n - latency from wrapping around. ASSERT stops at the
    // first bad sample instead of reporting thousands.
    for (size_t n = latency; n < out.size(); ++n) ASSERT_NEAR(out[n], in[n - latency], 1e-5f) << rate << " " << n;
  }
}

TEST(HfChannel, ClockOffsetReadsTheInputAtStretchedTimes) {
  // out[n] = x((n - latency) * r): the interpolator itself adds no delay, it only needs look-ahead.
  for (const double ppm : {300.0, -1000.0}) {
    HfChannelConfig config = *presetConfig("awgn", 9600);
    config.clockOffsetPpm = ppm;
    HfChannel channel(config);
    // The signal is a function of continuous time, so the expected value can be computed exactly
    // between input samples, where a stretched clock reads.
    auto x = [](double t) { return 0.3 * std::cos(2.0 * std::numbers::pi * 700.0 * t) + 0.2 * std::sin(2.0 * std::numbers::pi * 2900.0 * t); };
    std::vector<float> in(9600 * 3);
    for (size_t n = 0; n < in.size(); ++n) in[n] = static_cast<float>(x(n / 9600.0));
    const std::vector<float> out = passThrough(channel, in);
    const double r = 1.0 + ppm * 1e-6;
    // A faster reading clock uses up the input sooner. Without the withheld look-ahead, 28800
    // samples give about 28791 outputs at 300 ppm (r = 1.0003) and about 28829 at -1000 ppm (r =
    // 0.999). The tolerance of one sample covers rounding to a whole count.
    EXPECT_NEAR(static_cast<double>(out.size()), (in.size() - channel.withheldInput()) / r, 1.0);
    const int latency = channel.latencySamples();
    double worst = 0.0;
    // The first 2 * latency outputs are left out of the comparison, which also keeps n - latency
    // from going below zero.
    for (size_t n = 2 * latency; n < out.size(); ++n) worst = std::max(worst, std::abs(out[n] - x((n - latency) * r / 9600.0)));
    EXPECT_LT(worst, 1e-3) << ppm << " ppm";
  }
}

TEST(HfChannel, ConfigErrorsAreNamedAndRefused) {
  struct Case {
    const char* what;
    void (*change)(HfChannelConfig&);
  };
  const Case cases[] = {
      {"sample rate", [](HfChannelConfig& c) { c.sampleRate = 44100; }},
      {"paths", [](HfChannelConfig& c) { c.paths = 3; }},
      {"delay", [](HfChannelConfig& c) { c.delayMs = -1.0; }},
      {"delay", [](HfChannelConfig& c) { c.delayMs = 11.0; }},
      {"delay", [](HfChannelConfig& c) { c.delayMs = std::nan(""); }},
      {"spread", [](HfChannelConfig& c) { c.spreadHz = 60.0; }},
      {"SNR", [](HfChannelConfig& c) { c.snrDb = INFINITY; }},
      {"signal power", [](HfChannelConfig& c) { c.signalPower = -1.0; }},
      {"frequency offset", [](HfChannelConfig& c) { c.carrierOffsetHz = 3000.0; }},
      {"clock offset", [](HfChannelConfig& c) { c.clockOffsetPpm = 20000.0; }},
      {"frequency drift", [](HfChannelConfig& c) { c.carrierDriftHzPerS = 150.0; }},
  };
  for (const Case& k : cases) {
    HfChannelConfig c;
    k.change(c);
    const std::string error = configError(c);
    EXPECT_NE(error.find(k.what), std::string::npos) << k.what << ": " << error;
    EXPECT_THROW(HfChannel{c}, std::invalid_argument) << k.what;
  }
  EXPECT_EQ(configError(HfChannelConfig{}), "");
  EXPECT_EQ(configError(everythingOn(48000)), "");
}

TEST(ChannelPresets, NamesAndSettings) {
  struct Expected {
    const char* name;
    int paths;
    double delayMs, spreadHz;
  };
  const Expected table[] = {{"awgn", 1, 0.0, 0.0},   {"good", 2, 0.5, 0.1},    {"moderate", 2, 1.0, 0.5},
                            {"poor", 2, 2.0, 1.0},   {"flutter", 2, 0.5, 10.0}, {"extreme", 2, 2.0, 5.0},
                            {"5ms5hz", 2, 5.0, 5.0}};
  // The equal count together with the lookup by name below means that a preset added without a row
  // here fails the test.
  EXPECT_EQ(channelPresets().size(), std::size(table));
  for (const Expected& e : table) {
    const std::optional<HfChannelConfig> c = presetConfig(e.name, 48000);
    // ASSERT is needed here because the lines below dereference the optional.
    ASSERT_TRUE(c) << e.name;
    EXPECT_EQ(c->paths, e.paths) << e.name;
    EXPECT_EQ(c->delayMs, e.delayMs) << e.name;
    EXPECT_EQ(c->spreadHz, e.spreadHz) << e.name;
    EXPECT_EQ(c->sampleRate, 48000);
    // This tests that no SNR is set, not that it is zero: an SNR of 0 dB would be a set value and
    // fail.
    EXPECT_FALSE(c->snrDb) << e.name;
  }
  // Names match by exact case, and an unknown name gives an empty optional rather than a default
  // channel.
  EXPECT_FALSE(presetConfig("Poor", 9600));
  EXPECT_FALSE(presetConfig("", 9600));
}

struct BandCase {
  int sampleRate;
  double frequency;
  double minDb, maxDb;  // gain through the radio filter
};

class BandLimitTest : public ::testing::TestWithParam<BandCase> {};

TEST_P(BandLimitTest, RadioFilterPassesTheBandOnly) {
  const BandCase c = GetParam();
  HfChannelConfig config = *presetConfig("awgn", c.sampleRate);
  config.bandLimit = true;
  HfChannel channel(config);
  const std::vector<float> out = passThrough(channel, tone(c.frequency, 0.5, c.sampleRate, 2.0));
  // Gain is the output amplitude over the input amplitude of 0.5. An output of 0.25 gives 20 *
  // log10(0.5) = -6.02 dB, inside the -7 to -5 window used at the band edges.
  const double gainDb = 20.0 * std::log10(amplitudeAt(out, c.frequency, c.sampleRate, c.sampleRate) / 0.5);
  EXPECT_GE(gainDb, c.minDb) << c.frequency << " Hz";
  EXPECT_LE(gainDb, c.maxDb) << c.frequency << " Hz";
}

// The filter must be flat within 0.1 dB from 600 to 3000 Hz, near half amplitude at 300 and 3300
// Hz, and at least 40 dB down further out. The -200 dB floor makes an output of exactly zero fail,
// since its gain is minus infinity.
INSTANTIATE_TEST_SUITE_P(
    Tones, BandLimitTest,
    ::testing::Values(BandCase{9600, 600.0, -0.1, 0.1}, BandCase{9600, 1800.0, -0.1, 0.1},
                      BandCase{9600, 3000.0, -0.1, 0.1}, BandCase{9600, 300.0, -7.0, -5.0},
                      BandCase{9600, 3300.0, -7.0, -5.0}, BandCase{9600, 60.0, -200.0, -40.0},
                      BandCase{9600, 4000.0, -200.0, -40.0}, BandCase{48000, 1800.0, -0.1, 0.1},
                      BandCase{48000, 8000.0, -200.0, -40.0}, BandCase{48000, 100.0, -200.0, -40.0}));

TEST(HfChannel, BandLimitKeepsTheSnrInTheBand) {
  // Noise is filtered with the signal, so the noise left after the filter is about the 3 kHz
  // share of the white noise: the SNR in 3 kHz does not change.
  HfChannelConfig config = *presetConfig("awgn", 9600);
  config.bandLimit = true;
  config.snrDb = 10.0;
  // The input below is silence, so the noise level has to follow from this stated power: 10 dB
  // under 0.02 is 0.002.
  config.signalPower = 0.02;
  HfChannel channel(config);
  const std::vector<float> out = passThrough(channel, std::vector<float>(9600 * 20, 0.0f));
  double noise = 0.0;
  for (float v : out) noise += v * v;
  noise /= out.size();
  // White noise with 0.002 in 3 kHz has 0.0032 over the full 4800 Hz, which would read about 8 dB
  // here. The 0.3 dB tolerance therefore tells filtered noise from unfiltered.
  EXPECT_NEAR(10.0 * std::log10(0.02 / noise), 10.0, 0.3);
}

}  // namespace
}  // namespace rqvel::channel

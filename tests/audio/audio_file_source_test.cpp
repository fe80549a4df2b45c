// Sound files as the receive path reads them: every sample format at its true level, a chosen
// channel, any rate converted, whole or block by block.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "audio/audio_file_source.h"
#include "audio/sample_convert.h"
#include "audio/wav_file.h"
#include "modem/modem_types.h"
#include "support/sound_file_fixture.h"

namespace rqvel {
namespace {

namespace fs = std::filesystem;

// Checks AudioFileSource by writing small sound files, opening them with a target rate and a
// channel choice, and comparing the samples that come out with computed values. Each test gets a
// directory named after the process id, made before it and removed with its contents after it, so
// runs in separate processes don't disturb one another. The tests for levels and channels open at
// 48000/s, the rate of the file, so that no resampling blurs the values; the others ask for
// kSampleRate and bring the conversion into play.
class AudioFileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("rqvel_source_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Every sample the source gives, read in blocks of the given size.
  static std::vector<int16_t> readAll(AudioFileSource& source, long block = 1920) {
    std::vector<int16_t> all, buf(static_cast<size_t>(block));
    // The first read that gives zero or a negative count ends the loop, so a read error looks the
    // same as the end of the file; callers check the size for that reason. A short last block adds
    // just the samples it delivered.
    for (long got; (got = source.read(buf.data(), block)) > 0;) all.insert(all.end(), buf.begin(), buf.begin() + got);
    return all;
  }

  fs::path dir_;
};

TEST_F(AudioFileSourceTest, EverySampleFormatReadsAtItsLevel) {
  // A quarter of full scale in the formats audio programs write; a float file read through a
  // 16-bit conversion used to come back as silence.
  const std::vector<float> tone = test::toneSamples(1000.0, 0.25, 48000, 0.5);
  for (const int format : {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE}) {
    ASSERT_TRUE(test::writeSoundFile(path("tone.wav"), 48000, 1, format, tone));
    AudioFileSource source;
    std::string error;
    ASSERT_TRUE(source.open(path("tone.wav"), 48000, ChannelSelect::Mix, error)) << error;
    const std::vector<int16_t> got = readAll(source);
    // The sizes must agree before the loop below, which uses the index of one vector in the other.
    ASSERT_EQ(got.size(), tone.size()) << format;
    for (size_t n = 0; n < got.size(); ++n) ASSERT_NEAR(got[n], tone[n] * 32768.0, 1.0) << format << " " << n;

    WavData whole;
    ASSERT_TRUE(readWav(path("tone.wav"), whole, error)) << error;
    ASSERT_EQ(whole.samples.size(), tone.size());
    // At 48000/s a 1000 Hz tone takes 48 samples a period, so sample 12 is its peak: 0.25 * 32768
    // = 8192. A wrong scale shows most clearly there.
    EXPECT_NEAR(whole.samples[12], tone[12] * 32768.0, 1.0) << format;
  }
}

TEST_F(AudioFileSourceTest, ChannelSelectPicksOrMixes) {
  // Left 0.5, right -0.25 (constant, so the values show directly).
  std::vector<float> stereo;
  for (int n = 0; n < 4800; ++n) stereo.insert(stereo.end(), {0.5f, -0.25f});
  ASSERT_TRUE(test::writeSoundFile(path("stereo.wav"), 48000, 2, SF_FORMAT_FLOAT, stereo));
  const struct {
    ChannelSelect select;
    // Full scale is 32768, so 0.5 gives 16384 and -0.25 gives -8192. The mix is the mean of the
    // channels, not their sum: (0.5 - 0.25) / 2 = 0.125, which gives 4096.
    int16_t value;
  } cases[] = {{ChannelSelect::Left, 16384}, {ChannelSelect::Right, -8192}, {ChannelSelect::Mix, 4096}};
  for (const auto& c : cases) {
    AudioFileSource source;
    std::string error;
    ASSERT_TRUE(source.open(path("stereo.wav"), 48000, c.select, error)) << error;
    const std::vector<int16_t> got = readAll(source);
    ASSERT_EQ(got.size(), 4800u);
    EXPECT_EQ(got[100], c.value);
  }
  ASSERT_TRUE(test::writeSoundFile(path("mono.wav"), 48000, 1, SF_FORMAT_PCM_16, std::vector<float>(480, 0.1f)));
  AudioFileSource source;
  std::string error;
  // A channel the file doesn't have is an error; the source must not quietly fall back to the one
  // it has.
  EXPECT_FALSE(source.open(path("mono.wav"), 48000, ChannelSelect::Right, error));
  EXPECT_NE(error.find("no right channel"), std::string::npos) << error;
}

TEST_F(AudioFileSourceTest, OtherRatesAreConvertedInTime) {
  for (const int rate : {8000, 11025, 44100, 96000}) {
    ASSERT_TRUE(test::writeSoundFile(path("tone.wav"), rate, 1, SF_FORMAT_PCM_16, test::toneSamples(1800.0, 0.5, rate, 2.0)));
    AudioFileSource source;
    std::string error;
    ASSERT_TRUE(source.open(path("tone.wav"), kSampleRate, ChannelSelect::Mix, error)) << error;
    const std::vector<int16_t> got = readAll(source, 1000);
    EXPECT_NEAR(static_cast<double>(got.size()), 2.0 * kSampleRate, 1.0) << rate;
    double worst = 0.0;
    // Leaves out 2000 samples at each end, where the resampling filter runs into the edges of the
    // file. The bound is written as an addition because got.size() - 2000 would wrap round for a
    // short result.
    for (size_t n = 2000; n + 2000 < got.size(); ++n)
      worst = std::max(worst, std::abs(got[n] - 16384.0 * std::sin(2.0 * std::numbers::pi * 1800.0 * n / kSampleRate)));
    // 8 in 16384 is about -66 dB. The reference sine starts at sample 0, so this also checks the
    // timing: a shift of one output sample would miss by thousands.
    EXPECT_LT(worst, 8.0) << rate;
  }
}

TEST_F(AudioFileSourceTest, A48000FileGoesThroughTheSoundPathDecimator) {
  const std::vector<float> tone = test::toneSamples(2100.0, 0.3, 48000, 0.5);
  ASSERT_TRUE(test::writeSoundFile(path("tone.wav"), 48000, 1, SF_FORMAT_PCM_16, tone));
  WavData whole;
  std::string error;
  ASSERT_TRUE(readWav(path("tone.wav"), whole, error)) << error;
  std::vector<int16_t> expected(whole.samples.size() / kRateFactor);
  // The reference is made by a fresh decimator in a single call over the whole file.
  Decimator().process(whole.samples.data(), static_cast<int>(whole.samples.size()), expected.data());
  AudioFileSource source;
  ASSERT_TRUE(source.open(path("tone.wav"), kSampleRate, ChannelSelect::Mix, error)) << error;
  // Exact equality, with reads of 777 samples: the filter state has to carry over from read to
  // read, and a general resampler with other taps would not pass.
  EXPECT_EQ(readAll(source, 777), expected);
}

TEST_F(AudioFileSourceTest, UnusableFilesAreRefusedWithTheReason) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened below.
  std::ofstream(path("text.wav")) << "not a sound file\n";
  ASSERT_TRUE(test::writeSoundFile(path("slow.wav"), 4000, 1, SF_FORMAT_PCM_16, std::vector<float>(400, 0.0f)));
  const struct {
    std::string file, reason;
    // True where the file could be reached but its content is of no use, false where the path
    // itself fails. The audio device tests expect a different warning for each.
    bool badFormat;
  } cases[] = {{path("text.wav"), "Format not recognised", true},
               {path("slow.wav"), "too low", true},
               {path("missing.wav"), "No such file", false},
               {dir_.string(), "is a directory", false}};
  for (const auto& c : cases) {
    AudioFileSource source;
    std::string error;
    EXPECT_FALSE(source.open(c.file, kSampleRate, ChannelSelect::Mix, error)) << c.file;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // rfind with position 0 can match at the very start only, so the message must begin with the
    // path.
    EXPECT_EQ(error.rfind(c.file, 0), 0u) << error;
    EXPECT_EQ(source.badFormat(), c.badFormat) << c.file;
  }
}

TEST_F(AudioFileSourceTest, FloatSamplesPastFullScaleSaturateAndAreCounted) {
  ASSERT_TRUE(test::writeSoundFile(path("loud.wav"), 48000, 1, SF_FORMAT_FLOAT, {0.5f, 1.5f, -2.0f, 0.0f, 1.0f}));
  AudioFileSource source;
  std::string error;
  ASSERT_TRUE(source.open(path("loud.wav"), 48000, ChannelSelect::Mix, error)) << error;
  EXPECT_EQ(readAll(source), (std::vector<int16_t>{16384, 32767, -32768, 0, 32767}));
  // Three, not two: 1.0 * 32768 = 32768 is already one above the largest 16-bit value, so it
  // counts along with 1.5 and -2.0. The count is taken after the file has been read to its end.
  EXPECT_EQ(source.clippedSamples(), 3);
}

}  // namespace
}  // namespace rqvel

// rqvel-modem channel: options, errors and what it writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "audio/wav_file.h"
#include "channel_command.h"
#include "channel_signals.h"
#include "support/sound_file_fixture.h"

namespace rqvel {
namespace {

namespace fs = std::filesystem;

// Runs the command inside the test process on sound files in a scratch directory: a test writes
// its input with writeTone, passes the paths to run and gets the result back through read.
class ChannelCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side apart. Tests within one process
    // reuse the same directory name, so each depends on TearDown having emptied it.
    dir_ = fs::temp_directory_path() / ("rqvel_channel_cmd_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // A 1800 Hz tone at a quarter of full scale with half a second of silence on either side.
  std::string writeTone(const std::string& name, int rate, double seconds = 3.0) {
    // Half a second of zeros, 4800 samples at 9600/s. With the same again after the tone, the
    // default 3 s tone makes a 4 s file.
    std::vector<int16_t> pcm(static_cast<size_t>(rate) / 2, 0);
    for (float v : channel::testing::tone(1800.0, 0.25, rate, seconds)) pcm.push_back(static_cast<int16_t>(std::lround(v * 32768.0)));
    pcm.resize(pcm.size() + rate / 2, 0);
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so compiles only in
    // functions that return void.
    EXPECT_TRUE(writeWav(path(name), rate, pcm.data(), pcm.size(), error)) << error;
    return path(name);
  }

  static int run(std::initializer_list<std::string> args) {
    // The command name takes the place of argv[0]; the arguments under test start at index 1.
    std::vector<std::string> storage{"channel"};
    storage.insert(storage.end(), args.begin(), args.end());
    // The pointers lead into the strings of `storage`, so that vector must be complete before this
    // loop and must live until the command returns.
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    return runChannelCommand(static_cast<int>(argv.size()), argv.data());
  }

  static WavData read(const std::string& file) {
    WavData w;
    std::string error;
    EXPECT_TRUE(readWav(file, w, error)) << error;
    return w;
  }

  fs::path dir_;
};

TEST_F(ChannelCommandTest, HelpDescribesTheOptions) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--help"}), 0);
  const std::string text = ::testing::internal::GetCapturedStdout();
  for (const char* word : {"--channel", "--snr", "--delay", "--spread", "--foff", "--ppm", "--seed", "--bandlimit",
                           "5ms5hz", "flutter"})
    EXPECT_NE(text.find(word), std::string::npos) << word;
}

TEST_F(ChannelCommandTest, BadUsageAndInputExitWithStatus2) {
  const std::string in = writeTone("in.wav", 9600);
  const std::string out = path("out.wav");
  std::vector<int16_t> silence(9600, 0);
  std::string error;
  // A sound file with a valid rate but no power at all, used below with --snr, where there is no
  // signal to set the noise against.
  ASSERT_TRUE(writeWav(path("silent.wav"), 9600, silence.data(), silence.size(), error));
  ASSERT_TRUE(writeWav(path("slow.wav"), 4000, silence.data(), silence.size(), error));
  // Apart from the cases about the files themselves, each row adds one bad option to a good input
  // and output, so a status of 2 can only come from that option. The last row names the input as
  // its own output.
  const std::vector<std::vector<std::string>> cases = {
      {"--channel", "stormy", in, out},   {"--channel"},
      {"--snr", "ten", in, out},          {"--snr", "nan", in, out},
      {"--delay", "20", in, out},         {"--spread", "-1", in, out},
      {"--ppm", "1e6", in, out},          {"--foff", "5000", in, out},
      {"--seed", "-3", in, out},          {"--seed", "x", in, out},
      {"--fast", in, out},                {in},
      {in, out, "extra.wav"},             {path("missing.wav"), out},
      {path("slow.wav"), out},            {"--snr", "10", path("silent.wav"), out},
      {"--channel-select", "centre", in, out}, {"--channel-select", "right", in, out},
      {in, in},
  };
  // The rows are vectors, which run() does not take, so argv is built here in the same way.
  for (const auto& args : cases) {
    std::vector<std::string> storage{"channel"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    ::testing::internal::CaptureStderr();
    const int status = runChannelCommand(static_cast<int>(argv.size()), argv.data());
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2) << args.front();
    EXPECT_NE(message.find("rqvel-modem channel: "), std::string::npos) << args.front();
  }
  // One check after the loop is enough: a file written by any row that names `out` would still be
  // there.
  EXPECT_FALSE(fs::exists(out)) << "nothing is written on bad input";
}

TEST_F(ChannelCommandTest, UnwritableOutputExitsWithStatus3) {
  const std::string in = writeTone("in.wav", 9600);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run({in, path("no/such/dir/out.wav")}), 3);
  // /dev/full can be opened, but writes to it fail for lack of space. This covers an error during
  // writing, where the line above covers one on opening.
  EXPECT_EQ(run({in, "/dev/full"}), 3);
  ::testing::internal::GetCapturedStderr();
}

TEST_F(ChannelCommandTest, FloatStereoAndOtherRatesAreReadAtTheirLevel) {
  // A float file used to be read as silence and a 44100/s one refused. The right channel holds
  // the tone; the left is silent, so the mix is at half the level.
  for (const int rate : {9600, 44100}) {
    std::vector<float> stereo;
    // Samples are interleaved left, right: zero on the left, the tone on the right.
    for (float v : channel::testing::tone(1800.0, 0.25, rate, 2.0)) stereo.insert(stereo.end(), {0.0f, v});
    ASSERT_TRUE(test::writeSoundFile(path("in.wav"), rate, 2, SF_FORMAT_FLOAT, stereo));
    // The mix is the mean of both channels: (0 + 0.25) / 2 = 0.125.
    for (const auto& [select, amplitude] : {std::pair{"right", 0.25}, std::pair{"mix", 0.125}}) {
      ::testing::internal::CaptureStderr();
      ASSERT_EQ(run({"--channel-select", select, path("in.wav"), path("out.wav")}), 0);
      ::testing::internal::GetCapturedStderr();
      const WavData b = read(path("out.wav"));
      // 9600/s is kept, while 44100/s comes out at 48000/s, so the 2 s tone gives 19200 or 96000
      // samples.
      const int outRate = rate == 9600 ? 9600 : 48000;
      EXPECT_EQ(b.sampleRate, outRate);
      EXPECT_NEAR(static_cast<double>(b.samples.size()), 2.0 * outRate, 1.0);
      // Half a second is cut from either end to keep the edges out of the measurement. The second
      // that remains holds 1800 whole periods, so the single-bin DFT reads the amplitude without
      // leakage.
      std::vector<float> x(b.samples.begin() + outRate / 2, b.samples.end() - outRate / 2);
      EXPECT_NEAR(channel::testing::amplitudeAt(x, 1800.0, outRate, 0) / 32768.0, amplitude, 0.002) << rate << select;
    }
  }
}

TEST_F(ChannelCommandTest, AwgnWithoutNoiseLinesUpWithTheInput) {
  for (const int rate : {9600, 48000}) {
    const std::string in = writeTone("in.wav", rate);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(run({in, path("out.wav")}), 0);
    ::testing::internal::GetCapturedStderr();
    const WavData a = read(in), b = read(path("out.wav"));
    EXPECT_EQ(b.sampleRate, rate);
    // ASSERT, because the loop below indexes both files with one counter.
    ASSERT_EQ(b.samples.size(), a.samples.size());
    // Two steps of 16 bits leave no room for a shift: one sample late at 48000/s, this tone would
    // already differ by up to about 1900 steps.
    for (size_t n = 0; n < a.samples.size(); ++n) ASSERT_NEAR(b.samples[n], a.samples[n], 2) << rate << " " << n;
  }
}

// The file holds 20 s of tone and 1 s of silence. Power averaged over all 21 s would be 0.21 dB
// low, just outside the 0.2 dB allowed below.
TEST_F(ChannelCommandTest, SnrIsSetAgainstTheTransmissionNotTheSilence) {
  const std::string in = writeTone("in.wav", 9600, 20.0);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(run({"--snr", "10", "--seed", "9", in, path("out.wav")}), 0);
  ::testing::internal::GetCapturedStderr();
  const WavData a = read(in), b = read(path("out.wav"));
  ASSERT_EQ(b.samples.size(), a.samples.size());
  double signal = 0.0, noise = 0.0;
  // Skips exactly the 4800 samples of silence at each end. The condition adds to n instead of
  // subtracting from the unsigned size, which could wrap.
  for (size_t n = 4800; n + 4800 < a.samples.size(); ++n) {
    signal += std::pow(a.samples[n] / 32768.0, 2);
    // The difference is the noise alone only because the output lines up with the input sample for
    // sample.
    noise += std::pow((b.samples[n] - a.samples[n]) / 32768.0, 2);
  }
  // The noise measured here fills 0 to 4800 Hz, but the setting counts 3 kHz of it, a factor of
  // 0.625. A setting of 10 dB is therefore about 8 dB over the whole band.
  EXPECT_NEAR(10.0 * std::log10(signal / (noise * 3000.0 / 4800.0)), 10.0, 0.2);
}

// Noise 10 dB above the tone would pass full scale: the whole output is scaled down instead of
// clipped, so it still holds the SNR asked for.
TEST_F(ChannelCommandTest, NoiseThatWouldClipScalesTheWholeOutputDown) {
  const std::string in = writeTone("in.wav", 9600, 20.0);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(run({"--snr", "-10", "--seed", "3", in, path("out.wav")}), 0);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("below the input's level, so that it does not clip"), std::string::npos) << said;
  const WavData a = read(in), b = read(path("out.wav"));
  ASSERT_EQ(b.samples.size(), a.samples.size());
  size_t atFullScale = 0;
  double aa = 0.0, ab = 0.0;
  for (size_t n = 4800; n + 4800 < a.samples.size(); ++n) {
    aa += static_cast<double>(a.samples[n]) * a.samples[n];
    ab += static_cast<double>(a.samples[n]) * b.samples[n];
  }
  for (int16_t v : b.samples) atFullScale += (v == 32767 || v == -32768);
  EXPECT_LE(atFullScale, 1u);
  // The tone's share of the output and what is left are the signal and the noise.
  const double gain = ab / aa;
  double signal = 0.0, noise = 0.0;
  for (size_t n = 4800; n + 4800 < a.samples.size(); ++n) {
    signal += std::pow(gain * a.samples[n], 2);
    noise += std::pow(b.samples[n] - gain * a.samples[n], 2);
  }
  EXPECT_LT(gain, 0.5);
  EXPECT_NEAR(10.0 * std::log10(signal / (noise * 3000.0 / 4800.0)), -10.0, 0.3);
}

TEST_F(ChannelCommandTest, SeedRepeatsFadingAndNoise) {
  const std::string in = writeTone("in.wav", 9600);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(run({"--channel", "poor", "--snr", "15", "--seed", "5", in, path("a.wav")}), 0);
  ASSERT_EQ(run({"--channel", "poor", "--snr", "15", "--seed", "5", in, path("b.wav")}), 0);
  ASSERT_EQ(run({"--channel", "poor", "--snr", "15", "--seed", "6", in, path("c.wav")}), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read(path("a.wav")).samples, read(path("b.wav")).samples);
  // Without this check, a command that ignored --seed would pass the comparison above.
  EXPECT_NE(read(path("a.wav")).samples, read(path("c.wav")).samples);
}

TEST_F(ChannelCommandTest, ClockOffsetShortensAndOffsetsMove) {
  const std::string in = writeTone("in.wav", 9600, 10.0);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(run({"--ppm", "1000", "--foff", "-20", in, path("out.wav")}), 0);
  ::testing::internal::GetCapturedStderr();
  const WavData a = read(in), b = read(path("out.wav"));
  // 11 s at 9600/s are 105600 samples; divided by 1.001 that is about 105 fewer.
  EXPECT_NEAR(static_cast<double>(b.samples.size()), a.samples.size() / 1.001, 2.0);
  std::vector<float> x(b.samples.begin(), b.samples.end());
  // The clock scales the tone first, 1800 to 1801.8 Hz, and the carrier offset is then added
  // unscaled, giving 1781.8 Hz.
  const double expected = 1800.0 * 1.001 - 20.0;
  // The 9600 samples skipped are the leading silence and the first half second of tone. The
  // silence at the end stays in the average, hence the factor 0.95.
  EXPECT_NEAR(channel::testing::amplitudeAt(x, expected, 9600, 9600) / 32768.0, 0.25 * 9.5 / 10.0, 0.005)
      << "the tone fills 9.5 of the 10 s analysed";
}

TEST_F(ChannelCommandTest, DelayAndSpreadMakeTwoPaths) {
  const std::string in = writeTone("in.wav", 9600);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(run({"--delay", "3", "--spread", "0", in, path("out.wav")}), 0);
  const std::string summary = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(summary.find("2 paths, 3.00 ms, 0.00 Hz"), std::string::npos) << summary;
  // Two equal static paths 3 ms apart: 1800 Hz is shifted 5.4 cycles, so the paths add with
  // a phase of 0.4 cycle: amplitude |1 + exp(-j 2 pi 5.4)| / sqrt(2).
  const WavData b = read(path("out.wav"));
  std::vector<float> x(b.samples.begin(), b.samples.end());
  // The gain comes to 0.437. The division by sqrt(2) shares the input power equally between the
  // two paths.
  const double gain = std::abs(1.0 + std::polar(1.0, -2.0 * std::numbers::pi * 5.4)) / std::sqrt(2.0);
  // Nothing is skipped, so 3 s of tone are averaged over 4 s of file: 0.25 * 0.437 * 0.75 = 0.082.
  EXPECT_NEAR(channel::testing::amplitudeAt(x, 1800.0, 9600, 0) / 32768.0, 0.25 * gain * 3.0 / 4.0, 0.005);
}

}  // namespace
}  // namespace rqvel

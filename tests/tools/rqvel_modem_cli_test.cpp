// The rqvel-modem program as a user runs it: exit codes, messages, and the files it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/wav_file.h"

namespace rqvel {
namespace {

namespace fs = std::filesystem;

struct CliRun {
  int status;
  std::string output;  // standard output and error together
};

CliRun runModem(const std::string& args) {
  const std::string cmd = std::string(RQVEL_MODEM_BIN) + " " + args + " 2>&1";
  CliRun r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class ModemCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("rqvel-cli-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "msg.txt") << "CQ CQ DE RQVEL K\n";
    std::ofstream(dir / "empty.txt");
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const char* name) const { return (dir / name).string(); }
  fs::path dir;
};

TEST_F(ModemCli, TxWritesTheWholeTransmissionAtBothRates) {
  // 17 bytes at 2400 BPS SHORT: 3 preamble frames and one 3-step block of data, plus the
  // 32-sample lead-in and tail: eight 0.2 s blocks.
  for (int rate : {48000, 9600}) {
    const CliRun r = runModem("tx --mode 2400S --rate " + std::to_string(rate) + " " + path("msg.txt") + " " + path("o.wav"));
    ASSERT_EQ(r.status, 0) << r.output;
    WavData wav;
    std::string error;
    ASSERT_TRUE(readWav(path("o.wav"), wav, error)) << error;
    EXPECT_EQ(wav.sampleRate, rate);
    EXPECT_EQ(wav.samples.size(), static_cast<size_t>(7 * rate / 5));
    int peak = 0;
    for (int16_t s : wav.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    // Amplitude about 0.5 of full scale at level 75 %: well inside 16 bits, clearly not silent.
    EXPECT_GT(peak, 8000);
    EXPECT_LT(peak, 32767);
  }
}

TEST_F(ModemCli, TxReadsStandardInput) {
  const CliRun r = runModem("tx --mode 600S --framing ASYNC_EOM - " + path("o.wav") + " < " + path("msg.txt"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::exists(path("o.wav")));
}

TEST_F(ModemCli, TxErrorsExitWithStatus2) {
  std::ofstream(dir / "big.bin") << std::string(34000, 'x');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tx --mode 9600S MSG OUT", "unknown data-rate mode"},
      {"tx --mode MQUERYS MSG OUT", "unknown data-rate mode"},
      {"tx --mode 2400S --framing FS1052_BRD MSG OUT", "unknown framing"},
      {"tx --mode 2400S --carrier 2000 MSG OUT", "carrier must be"},
      {"tx --mode 2400S --level 95 MSG OUT", "level must be"},
      {"tx --mode 2400S EMPTY OUT", "is empty"},
      {"tx --mode 2400S MISSING OUT", "cannot read"},
      {"tx --mode 2400S --framing ASYNC_EOM BIG OUT", "too long"},
      {"tx MSG OUT", "--mode is required"},
      {"tx --mode 2400S MSG", "expected MESSAGE_FILE and OUT.wav"},
      {"warble", "unknown command"},
  };
  for (auto [args, message] : cases) {
    auto replace = [&](const std::string& key, const std::string& value) {
      for (size_t at; (at = args.find(key)) != std::string::npos;) args.replace(at, key.size(), value);
    };
    replace("MSG", path("msg.txt"));
    replace("EMPTY", path("empty.txt"));
    replace("MISSING", path("missing.txt"));
    replace("BIG", path("big.bin"));
    replace("OUT", path("o.wav"));
    const CliRun r = runModem(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.output.find(message), std::string::npos) << args << "\n" << r.output;
  }
  EXPECT_FALSE(fs::exists(path("o.wav")));
}

TEST_F(ModemCli, HelpDescribesEveryOption) {
  const CliRun r = runModem("tx --help");
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"--mode", "--framing", "--carrier", "--level", "--rate", "MESSAGE_FILE", "OUT.wav"})
    EXPECT_NE(r.output.find(option), std::string::npos) << option;
}


std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ModemCli, TxWarnsWithTheOffsetsOfBytesTheFramingCannotCarry) {
  using namespace std::string_literals;
  struct Case {
    std::string framing, message;
    int status;
    std::string expected;  // empty: no warning at all
  };
  const Case cases[] = {
      {"ASYNC_EOM", "abc\x69\x5A\x9B" "def"s, 0, "ASYNC_EOM cannot carry bytes 3..5: an end-of-message form"},
      {"ASYNC_EOM", "iZ and \xD2\x5A inside\0"s, 0, ""},
      {"SYNC_EOM", "ab\xD2\xA6\xA5\x4D" "cd"s, 0, "first 2 of 8 bytes"},
      {"SYNC_NOE", "text\0\0"s, 0, "SYNC_NOE cannot carry bytes 4..5: zero bytes at the end"},
      {"SYNC_NOE", "\0"s, 2, "nothing of it would arrive"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir / "m.bin", std::ios::binary) << c.message;
    const CliRun r = runModem("tx --mode 2400S --framing " + c.framing + " " + path("m.bin") + " " + path("o.wav"));
    EXPECT_EQ(r.status, c.status) << c.framing << "\n" << r.output;
    if (c.expected.empty()) EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
    else EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.framing << "\n" << r.output;
  }
}

// Two recordings played one after the other, with a pause and without: every message comes out
// alone and whole, in every framing.
TEST_F(ModemCli, RxSeparatesTransmissionsInOneRecording) {
  std::ofstream(dir / "m1.txt") << "Hello one\n";
  std::ofstream(dir / "m2.txt") << "World!\n";
  const bool haveSox = std::system("command -v sox > /dev/null 2>&1") == 0;
  for (const char* framing : {"SYNC_NOE", "SYNC_EOM", "ASYNC_EOM"}) {
    for (const char* m : {"m1", "m2"}) {
      const CliRun r = runModem(std::string("tx --mode 2400S --framing ") + framing + " " + path((std::string(m) + ".txt").c_str()) +
                                " " + path((std::string(m) + ".wav").c_str()));
      ASSERT_EQ(r.status, 0) << r.output;
    }
    for (int gapMs : {0, 2000}) {
      if (haveSox) {
        const std::string gap = gapMs ? "\"|sox -n -r 48000 -c 1 -b 16 -p trim 0 2\" " : "";
        ASSERT_EQ(std::system(("sox " + path("m1.wav") + " " + gap + path("m2.wav") + " " + path("t.wav")).c_str()), 0);
      } else {
        WavData a, b;
        std::string error;
        ASSERT_TRUE(readWav(path("m1.wav"), a, error) && readWav(path("m2.wav"), b, error)) << error;
        a.samples.insert(a.samples.end(), static_cast<size_t>(48 * gapMs), 0);
        a.samples.insert(a.samples.end(), b.samples.begin(), b.samples.end());
        ASSERT_TRUE(writeWav(path("t.wav"), 48000, a.samples.data(), a.samples.size(), error)) << error;
      }
      const CliRun r = runModem(std::string("rx --quiet --framing ") + framing + " " + path("t.wav") + " " + path("out"));
      EXPECT_EQ(r.status, 0) << framing << " " << gapMs << "\n" << r.output;
      EXPECT_EQ(readFile(path("out")), "Hello one\nWorld!\n") << framing << " gap " << gapMs << " ms";
    }
  }
}

// Start/stop framing carries every byte value, NUL too, and text that looks like pieces of the
// end-of-message pattern.
TEST_F(ModemCli, AsyncEomCarriesEveryByteValue) {
  std::string message;
  for (int b = 0; b < 256; ++b) message.push_back(static_cast<char>(b));
  message += "say iZ, \xD2\x5A and \xDA\x4B then stop";
  message.push_back('\0');
  std::ofstream(dir / "all.bin", std::ios::binary) << message;
  CliRun r = runModem("tx --mode 1200S --framing ASYNC_EOM " + path("all.bin") + " " + path("all.wav"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
  r = runModem("rx --quiet --framing ASYNC_EOM " + path("all.wav") + " " + path("out"));
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string got = readFile(path("out"));
  EXPECT_EQ(got.size(), message.size());
  EXPECT_TRUE(got == message);
}

}  // namespace
}  // namespace rqvel

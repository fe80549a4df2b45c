// The rqvel-modem program as a user runs it: exit codes, messages, and the files it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cstdio>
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

}  // namespace
}  // namespace rqvel

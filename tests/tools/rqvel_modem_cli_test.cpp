// The rqvel-modem program as a user runs it: exit codes, messages, and the files it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "audio/rational_resampler.h"
#include "audio/wav_file.h"
#include "support/sound_file_fixture.h"

namespace rqvel {
namespace {

namespace fs = std::filesystem;

struct CliRun {
  int status;
  std::string output;  // standard output and error together
};

// Runs a shell command line; MODEM in it stands for the program.
CliRun runShell(std::string line) {
  for (size_t at; (at = line.find("MODEM")) != std::string::npos;) line.replace(at, 5, RQVEL_MODEM_BIN);
  const std::string cmd = "exec 2>&1; " + line;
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

CliRun runModem(const std::string& args) { return runShell("MODEM " + args); }

std::string fileText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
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
  std::string path(const std::string& name) const { return (dir / name).string(); }

  // The transmission of a message file, as tx writes it.
  std::string transmit(const std::string& message, const std::string& wav, const std::string& options = "--mode 600S") {
    const CliRun r = runModem("tx " + options + " " + path(message) + " " + path(wav));
    EXPECT_EQ(r.status, 0) << r.output;
    return path(wav);
  }

  // The recording rewritten as other programs write it: another rate, sample format and
  // channel count, the signal in one channel (the others silent) or in all of them.
  std::string convert(const std::string& from, const std::string& to, int rate, int format, int channels, int signalChannel) {
    WavData wav;
    std::string error;
    EXPECT_TRUE(readWav(from, wav, error)) << error;
    std::vector<float> mono(wav.samples.begin(), wav.samples.end());
    for (float& v : mono) v /= 32768.0f;
    if (rate != wav.sampleRate) {
      RationalResampler resampler(wav.sampleRate, rate);
      std::vector<float> resampled;
      resampler.process(mono.data(), mono.size(), resampled);
      resampler.finish(resampled);
      mono.swap(resampled);
    }
    std::vector<float> interleaved;
    for (float v : mono)
      for (int c = 0; c < channels; ++c) interleaved.push_back(signalChannel < 0 || c == signalChannel ? v : 0.0f);
    EXPECT_TRUE(test::writeSoundFile(path(to), rate, channels, format, interleaved));
    return path(to);
  }

  // The first seconds of a recording: a transmission that stops before its end.
  std::string cut(const std::string& from, const std::string& to, double seconds) {
    WavData wav;
    std::string error;
    EXPECT_TRUE(readWav(from, wav, error)) << error;
    wav.samples.resize(static_cast<size_t>(seconds * wav.sampleRate));
    EXPECT_TRUE(writeWav(path(to), wav.sampleRate, wav.samples.data(), wav.samples.size(), error)) << error;
    return path(to);
  }

  // Recordings one after the other with a second of silence after each.
  std::string join(const std::vector<std::string>& parts, const std::string& to) {
    std::vector<int16_t> all;
    std::string error;
    for (const std::string& part : parts) {
      WavData wav;
      EXPECT_TRUE(readWav(part, wav, error)) << error;
      all.insert(all.end(), wav.samples.begin(), wav.samples.end());
      all.resize(all.size() + 48000, 0);
    }
    EXPECT_TRUE(writeWav(path(to), 48000, all.data(), all.size(), error)) << error;
    return path(to);
  }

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
    // The summary gives the peak, since --level scales the signal rather than setting it.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.output, m, std::regex(R"(peak (\d+) % of full scale)"))) << r.output;
    EXPECT_NEAR(std::stoi(m[1].str()), 100.0 * peak / 32768.0, 0.5);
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

TEST_F(ModemCli, RxReadsEverySampleFormatRateAndChannel) {
  // Float WAVs (read as silence before), integer ones of 24 and 32 bits, rates other than
  // 48000 and 9600 (refused before), and stereo files with the signal in one channel.
  const std::string sent = transmit("msg.txt", "sent.wav");
  const struct {
    int rate, format, channels, signalChannel;
    const char* options;
  } cases[] = {{48000, SF_FORMAT_FLOAT, 1, -1, ""},
               {44100, SF_FORMAT_PCM_24, 1, -1, ""},
               {96000, SF_FORMAT_PCM_32, 2, 1, "--channel-select right"},
               {8000, SF_FORMAT_FLOAT, 2, 0, "--channel-select=LEFT"},
               {22050, SF_FORMAT_PCM_16, 2, -1, ""}};
  for (const auto& c : cases) {
    const std::string in = convert(sent, "in.wav", c.rate, c.format, c.channels, c.signalChannel);
    const CliRun r = runModem(std::string("rx --quiet ") + c.options + " " + in + " " + path("out.txt"));
    EXPECT_EQ(r.status, 0) << c.rate << "\n" << r.output;
    EXPECT_EQ(fileText(path("out.txt")), "CQ CQ DE RQVEL K\n") << c.rate;
  }
  // The silent channel holds no message.
  const std::string in = convert(sent, "in.wav", 48000, SF_FORMAT_FLOAT, 2, 0);
  EXPECT_EQ(runModem("rx --quiet --channel-select right " + in + " " + path("none.txt")).status, 1);
}

TEST_F(ModemCli, EveryFailedWriteExitsWith3) {
  // A full device as OUT_FILE, as the standard output the messages go to, and as the
  // standard output the event lines go to (which went unnoticed with exit status 0).
  const std::string sent = transmit("msg.txt", "sent.wav");
  const std::vector<std::string> cases = {
      "MODEM rx " + sent + " /dev/full",
      "MODEM rx " + sent + " > /dev/full",
      "MODEM rx " + sent + " " + path("out.txt") + " > /dev/full",
      "MODEM tx --mode 600S " + path("msg.txt") + " /dev/full",
      "MODEM tx --mode 600S " + path("msg.txt") + " - > /dev/full",
      "MODEM tx --mode 600S " + path("msg.txt") + " " + path("no/such/dir/o.wav"),
  };
  for (const std::string& line : cases) {
    const CliRun r = runShell(line);
    EXPECT_EQ(r.status, 3) << line << "\n" << r.output;
    EXPECT_NE(r.output.find("rqvel-modem "), std::string::npos) << line;
  }
}

TEST_F(ModemCli, RxNeverDestroysItsInputOrAnExistingOutput) {
  const std::string sent = transmit("msg.txt", "sent.wav");
  const std::string before = fileText(sent);
  CliRun r = runModem("rx " + sent + " " + sent);
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("same file"), std::string::npos) << r.output;
  EXPECT_EQ(fileText(sent), before);

  // Nothing decoded: an existing OUT_FILE is left as it was.
  std::ofstream(path("keep.txt")) << "earlier result\n";
  std::vector<int16_t> silence(48000, 0);
  std::string error;
  ASSERT_TRUE(writeWav(path("silence.wav"), 48000, silence.data(), silence.size(), error));
  r = runModem("rx " + path("silence.wav") + " " + path("keep.txt"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(fileText(path("keep.txt")), "earlier result\n");
  // No temporary left behind either.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 5u);  // msg.txt, empty.txt, sent.wav, keep.txt, silence.wav
}

TEST_F(ModemCli, RxKeepsAMessageCutShortMarksItAndExitsWith4) {
  // A SYNC_NOE transmission that stops half way: what arrived used to be written as if whole,
  // with exit status 0.
  std::string text;
  for (int i = 0; i < 20; ++i) text += "LINE " + std::to_string(i) + " OF A LONGER MESSAGE\n";
  std::ofstream(path("long.txt")) << text;
  const std::string whole = transmit("long.txt", "whole.wav", "--mode 600S --framing SYNC_NOE");
  const std::string partial = cut(whole, "partial.wav", 5.0);

  CliRun r = runModem("rx --quiet --framing SYNC_NOE " + partial + " " + path("out.txt"));
  EXPECT_EQ(r.status, 4) << r.output;
  const std::string got = fileText(path("out.txt"));
  // What arrived is kept as it arrived (followed by what the receiver made of the silence
  // until it noticed the signal had gone).
  EXPECT_LT(got.size(), text.size());
  EXPECT_EQ(got.substr(0, 200), text.substr(0, 200));
  EXPECT_NE(r.output.find("message 1 was cut short"), std::string::npos) << r.output;

  r = runModem("rx --quiet --framing SYNC_NOE --split " + path("split") + " " + partial);
  EXPECT_EQ(r.status, 4) << r.output;
  EXPECT_EQ(fileText(path("split/message-001-partial.bin")), got);
  EXPECT_NE(r.output.find("CUT SHORT"), std::string::npos) << r.output;
}

TEST_F(ModemCli, RxCallsAMessageCutShortWhenTheRecordingEndsInsideItsLastInterleaverBlock) {
  // A block recorded only in part is decoded from what arrived and the silence fed after the
  // file: the end-of-message pattern (or the flush's zeros) can come out of it behind damaged
  // bytes, and such a message used to be reported whole with exit status 0.
  struct Case {
    const char* mode;
    const char* framing;
    const char* channel;  // channel options, or "" for the clean transmission
    double cut;           // seconds kept, inside the block that holds the message's end
  };
  const Case cases[] = {
      {"600L", "SYNC_EOM", "--channel poor --snr 18", 7.29},
      {"600L", "SYNC_NOE", "", 8.0},
      {"2400S", "ASYNC_EOM", "", 0.92},
  };
  const std::string text = "Hello from rqvel: the quick brown fox jumps over the lazy dog.\n";
  std::ofstream(path("hello.txt")) << text;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.framing + " cut at " + std::to_string(c.cut));
    std::string whole = transmit("hello.txt", "whole.wav", std::string("--mode ") + c.mode + " --framing " + c.framing);
    if (*c.channel) {
      const CliRun channel = runModem(std::string("channel ") + c.channel + " " + whole + " " + path("heard.wav"));
      ASSERT_EQ(channel.status, 0) << channel.output;
      whole = path("heard.wav");
    }
    const std::string rx = std::string("rx --quiet --framing ") + c.framing + " ";
    CliRun r = runModem(rx + whole + " " + path("whole.txt"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(fileText(path("whole.txt")), text);

    r = runModem(rx + cut(whole, "cut.wav", c.cut) + " " + path("cut.txt"));
    // The receiver may also find the signal lost first; either way the message is not whole.
    EXPECT_EQ(r.status, 4) << r.output;
    EXPECT_NE(r.output.find("CUT SHORT"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("message 1 was cut short"), std::string::npos) << r.output;
    // What arrived is still written, as far as it goes.
    EXPECT_EQ(fileText(path("cut.txt")).substr(0, 10), text.substr(0, 10));
    // Stamped within the recording, not at the silence fed after it (it said 11.4 s of 7.29).
    const std::size_t line = r.output.find(": message 1: ");
    ASSERT_NE(line, std::string::npos) << r.output;
    const std::string stamp = r.output.substr(line - 10, 10);  // HH:MM:SS.s
    const double at = std::stoi(stamp.substr(0, 2)) * 3600.0 + std::stoi(stamp.substr(3, 2)) * 60.0 + std::stod(stamp.substr(6));
    EXPECT_LE(at, c.cut + 0.2) << r.output;
  }
}

TEST_F(ModemCli, RxSplitsMessagesStampsThemWithTheirPositionAndQuietKeepsOneLineEach) {
  std::ofstream(path("second.txt")) << "SECOND MESSAGE\n";
  const std::string a = transmit("msg.txt", "a.wav", "--mode 600S --framing ASYNC_EOM");
  const std::string b = transmit("second.txt", "b.wav", "--mode 1200S --framing ASYNC_EOM");
  const std::string both = join({a, b}, "both.wav");

  CliRun r = runModem("rx --quiet --framing ASYNC_EOM --split " + path("split") + " " + both);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(fileText(path("split/message-001.bin")), "CQ CQ DE RQVEL K\n");
  EXPECT_EQ(fileText(path("split/message-002.bin")), "SECOND MESSAGE\n");
  // One line per message, stamped with where it ended in the recording (a.wav lasts 2 s and is
  // followed by 1 s of silence), not with the wall clock.
  const std::regex line(R"((\d\d):(\d\d):(\d\d)\.\d: message (\d): (\d+) bytes, ([0-9]+ BPS [A-Z]+), preamble found \d\d:\d\d:\d\d\.\d, [^\n]*\n)");
  std::vector<std::smatch> lines;
  for (std::sregex_iterator it(r.output.begin(), r.output.end(), line), end; it != end; ++it) lines.push_back(*it);
  ASSERT_EQ(lines.size(), 2u) << r.output;
  EXPECT_EQ(countOf(r.output, "\n"), 2u) << r.output;
  EXPECT_EQ(lines[0][6].str(), "600 BPS SHORT");
  EXPECT_EQ(lines[1][6].str(), "1200 BPS SHORT");
  const int secondEnd = std::stoi(lines[1][3].str());
  EXPECT_GE(secondEnd, 4) << r.output;
  EXPECT_LE(secondEnd, 6) << r.output;

  // A second run numbers on instead of overwriting.
  r = runModem("rx --quiet --framing ASYNC_EOM --split " + path("split") + " " + a);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(fileText(path("split/message-003.bin")), "CQ CQ DE RQVEL K\n");

  // Without --quiet the receiver's event lines carry the same kind of stamp.
  r = runModem("rx --framing ASYNC_EOM " + a + " " + path("out.txt"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(\n00:00:0\d\.\d: Preamble Found\n)"))) << r.output;
}

TEST_F(ModemCli, StandardInputAndOutputWorkThroughPipes) {
  const std::string file = transmit("msg.txt", "file.wav");
  CliRun r = runShell("MODEM tx --mode 600S " + path("msg.txt") + " - | cat > " + path("piped.wav"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(fileText(path("piped.wav")), fileText(file));
  r = runShell("cat " + file + " | MODEM rx --quiet - - 2>/dev/null | cat");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "CQ CQ DE RQVEL K\n");
}

TEST_F(ModemCli, OptionsTakeEqualsAnyCaseAndDoubleDash) {
  std::ofstream(path("-dash.txt")) << "DASH\n";
  const CliRun r = runModem("tx --mode=600l --framing=sync_noe --level=60 -- " + path("-dash.txt") + " " + path("o.wav"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("600 BPS LONG, SYNC_NOE"), std::string::npos) << r.output;
  EXPECT_EQ(runModem("rx --quiet=yes " + path("o.wav")).status, 2);
  for (const char* args : {"--version", "tx --version", "rx --version", "channel --version"}) {
    const CliRun v = runModem(args);
    EXPECT_EQ(v.status, 0) << args;
    EXPECT_TRUE(std::regex_match(v.output, std::regex("rqvel-modem \\d+\\.\\d+\\.\\d+\n"))) << args << ": " << v.output;
  }
}

TEST_F(ModemCli, TxRefusesADirectoryAndStopsReadingPastTheLimit) {
  // A directory aborted with an uncaught exception; endless or huge input was read whole
  // before the length was checked. Standard input shares its offset with the cat after tx,
  // which counts what tx left unread.
  CliRun r = runModem("tx --mode 600S " + dir.string() + " " + path("o.wav"));
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("is a directory"), std::string::npos) << r.output;
  std::ofstream(path("big.txt")) << std::string(1000000, 'x');
  r = runShell("{ MODEM tx --mode 600S - " + path("o.wav") + "; echo \"status $?\"; cat | wc -c; } < " + path("big.txt"));
  EXPECT_NE(r.output.find("carries at most 49929 bytes"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("status 2\n" + std::to_string(1000000 - 49930) + "\n"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(path("o.wav")));
}

TEST_F(ModemCli, HelpGivesOneExitTableTheBinaryFramingAndTheLimits) {
  const std::string tx = runModem("tx --help").output, rx = runModem("rx --help").output,
                    channel = runModem("channel --help").output;
  const size_t at = tx.find("Exit status");
  ASSERT_NE(at, std::string::npos) << tx;
  const std::string table = tx.substr(at);
  for (const std::string& text : {rx, channel, runModem("--help").output}) EXPECT_NE(text.find(table), std::string::npos);
  for (const char* code : {"  0  ", "  1  ", "  2  ", "  3  ", "  4  "}) EXPECT_NE(table.find(code), std::string::npos);
  // Which framing carries any bytes, and the largest message per mode in each framing.
  EXPECT_TRUE(std::regex_search(tx, std::regex("SYNC_EOM \\(default\\)[^\n]*\n[^\n]*binary")));
  EXPECT_TRUE(std::regex_search(rx, std::regex("SYNC_EOM \\(default\\)[^\n]*binary")));
  EXPECT_NE(tx.find("  600S       49929     49933      33582"), std::string::npos) << tx;
  EXPECT_NE(tx.find("of full scale"), std::string::npos);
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

// rqvel --headless run as an operator runs it: a station folder, loopback audio through the
// HF channel simulator, messages typed on standard input, a signal to end it.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "audio/wav_file.h"
#include "common/station_settings.h"
#include "modem/modem_types.h"
#include "console/temp_station_dir.h"
#include "hostport/pty_pair.h"
#include "radio/radio_commands.h"
#include "support/child_process.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;

// The bytes a radio model's action sends on the CAT port.
std::string catBytes(int model, RadioAction action) {
  std::string bytes;
  for (const RadioStep& step : radioSteps(model, action))
    if (step.kind == RadioStep::Bytes) bytes += step.text;
  return bytes;
}

class HeadlessStation : public ::testing::Test {
 protected:
  HeadlessStation() {
    applySettingsDefaults(settings);
    settings.mmiCli = 0;  // typed lines are messages
    settings.framingMode = SYNC_EOM;
    settings.dataRateMode = 10;  // 2400 BPS SHORT: a short preamble keeps the test quick
  }

  std::unique_ptr<ChildProcess> start(const std::string& audio = "loopback:channel=poor,snr=25,seed=3") {
    saveSettings(dir.path(), settings);
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{RQVEL_BIN, "--headless", "--station", dir.path().string(), "--audio", audio});
  }

  TempStationDir dir;
  StationSettings settings{};
};

TEST_F(HeadlessStation, TypedMessageIsSentReceivedAndShownThenSigtermEndsCleanly) {
  auto station = start();
  ASSERT_TRUE(station->started());
  station->write("HELLO FROM THE HEADLESS STATION 12345\n");
  EXPECT_TRUE(station->waitForOutput("EOM Detected Modem Reset", 30s)) << station->output();
  EXPECT_NE(station->output().find("\nHELLO FROM THE HEADLESS STATION 12345\n"), std::string::npos)
      << station->output();
  station->signal(SIGTERM);
  EXPECT_EQ(station->wait(10s), 0) << station->output();

  // The settings record was saved on the way out, whole and with its checksum.
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "VEL.DAT"), kStationSettingsSize);
  StationSettings saved{};
  EXPECT_EQ(loadSettings(dir.path(), saved), SettingsLoadResult::Loaded);
  EXPECT_EQ(saved.mmiCli, 0);
  EXPECT_EQ(saved.dataRateMode, 10);
  EXPECT_EQ(dir.readFile("VERSION.DAT"), "v200b1000tb1001\r\n");
}

TEST_F(HeadlessStation, FiveLinesPipedAreAllSentInTheirOrderAndLoggedWithSaveOnSend) {
  // Lines typed while a transmission runs used to be refused and lost: five piped, one sent.
  settings.saveOnSend = 1;
  std::filesystem::create_directories(dir.path() / "owlog");
  auto station = start("loopback");
  ASSERT_TRUE(station->started());
  station->write("LINE ONE\nLINE TWO\nLINE THREE\nLINE FOUR\nLINE FIVE\n");
  station->closeInput();
  const std::vector<std::string> lines = {"LINE ONE", "LINE TWO", "LINE THREE", "LINE FOUR", "LINE FIVE"};
  std::size_t at = 0;
  for (const std::string& line : lines) {
    ASSERT_TRUE(station->waitForOutput("\n" + line + "\n", 30s)) << station->output();
    const std::size_t found = station->output().find("\n" + line + "\n");
    EXPECT_GT(found, at) << line << " out of order";
    at = found;
  }
  EXPECT_EQ(station->output().find("refused"), std::string::npos) << station->output();
  station->signal(SIGTERM);
  EXPECT_EQ(station->wait(10s), 0) << station->output();

  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "owlog"))
    log += dir.readFile(std::filesystem::relative(entry.path(), dir.path()));
  std::size_t entries = 0;
  for (std::size_t p = log.find("***Sent Message Starts Here:"); p != std::string::npos;
       p = log.find("***Sent Message Starts Here:", p + 1))
    ++entries;
  EXPECT_EQ(entries, 5u) << log;
  for (const std::string& line : lines) EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << line;
}

TEST_F(HeadlessStation, Fs1052SaysForEveryTypedLineThatNothingIsTransmitted) {
  settings.framingMode = FS1052_BRD;
  auto station = start("loopback");
  ASSERT_TRUE(station->started());
  station->write("FIRST\nSECOND\n");
  ASSERT_TRUE(station->waitForOutput("FS1052_BRD: nothing is transmitted\n", 10s)) << station->output();
  std::this_thread::sleep_for(1s);
  station->signal(SIGTERM);
  EXPECT_EQ(station->wait(10s), 0);
  const std::string& out = station->output();
  const std::regex stamped(R"([A-Z][a-z]{2}-\d\d-\d{4} \d\d:\d\d:\d\d: FS1052_BRD: nothing is transmitted)");
  int said = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) said += std::regex_match(line, stamped) ? 1 : 0;
  EXPECT_EQ(said, 2) << out;
  EXPECT_EQ(out.find("EOM Detected"), std::string::npos) << out;
}

// Each way a station is told to end (a service manager, Ctrl-C, a closed terminal).
class HeadlessStationSignal : public HeadlessStation, public ::testing::WithParamInterface<int> {};

TEST_P(HeadlessStationSignal, CatPttKeysAroundTheTransmissionAndASignalMidTransmissionUnkeys) {
  PtyPair cat;
  ASSERT_TRUE(cat.ok());
  dir.writeFile("PORTS.DAT", "5 " + cat.slavePath() + "\n");
  settings.catPort = 5;
  settings.catBaud = 19200;
  settings.radioModel = 13;  // ICOM: CI-V commands
  settings.pttMethod = 0;    // CAT ONLY
  settings.dataRateMode = 1;  // 75 BPS LONG: a transmission long enough to interrupt
  const std::string pttOn = catBytes(13, RadioAction::PttOn);
  const std::string pttOff = catBytes(13, RadioAction::PttOff);
  ASSERT_FALSE(pttOn.empty());

  auto station = start("loopback");
  ASSERT_TRUE(station->started());
  ASSERT_TRUE(station->waitForOutput("STARTUP.DAT", 10s)) << station->output();
  cat.drain(500);  // enable-remote and pre-configuration commands
  station->write("A MESSAGE THAT TAKES A WHILE AT SEVENTY FIVE BITS PER SECOND\n");
  std::string seen;
  for (int i = 0; i < 50 && seen.find(pttOn) == std::string::npos; ++i) seen += cat.drain(100);
  ASSERT_NE(seen.find(pttOn), std::string::npos);

  const auto signalled = std::chrono::steady_clock::now();
  station->signal(GetParam());
  seen.clear();
  for (int i = 0; i < 50 && seen.find(pttOff) == std::string::npos; ++i) seen += cat.drain(100, 10);
  const auto released = std::chrono::steady_clock::now();
  EXPECT_NE(seen.find(pttOff), std::string::npos) << "the radio was left keyed";
  EXPECT_LT(released - signalled, 1s);
  EXPECT_EQ(station->wait(10s), 0) << station->output();
}

INSTANTIATE_TEST_SUITE_P(EndSignals, HeadlessStationSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// What the station heard and what it sent, recorded beside each other, whole once it has ended.
TEST_F(HeadlessStation, WithRecordWhatIsHeardAndSentLandsInWavFilesSideBySide) {
  const std::filesystem::path recordings = dir.path() / "rec";
  saveSettings(dir.path(), settings);
  ChildProcess station({RQVEL_BIN, "--headless", "--station", dir.path().string(), "--audio",
                        "loopback:channel=poor,snr=25,seed=3", "--record", recordings.string() + ",hours=2"});
  ASSERT_TRUE(station.started());
  ASSERT_TRUE(station.waitForOutput("the last 2 hours kept", 10s)) << station.output();
  station.write("RECORDED ON THE WAY OUT AND ON THE WAY IN\n");
  ASSERT_TRUE(station.waitForOutput("EOM Detected Modem Reset", 30s)) << station.output();
  station.signal(SIGTERM);
  EXPECT_EQ(station.wait(10s), 0) << station.output();

  std::vector<std::filesystem::path> rx, tx;
  for (const auto& entry : std::filesystem::directory_iterator(recordings))
    (entry.path().filename().string().rfind("rx-", 0) == 0 ? rx : tx).push_back(entry.path());
  ASSERT_EQ(rx.size(), 1u);
  ASSERT_EQ(tx.size(), 1u);
  EXPECT_EQ(tx[0].filename().string().substr(2), rx[0].filename().string().substr(2));
  WavData heard, sent;
  std::string error;
  ASSERT_TRUE(readWav(rx[0].string(), heard, error)) << error;
  ASSERT_TRUE(readWav(tx[0].string(), sent, error)) << error;
  EXPECT_EQ(heard.sampleRate, 48000);
  EXPECT_EQ(heard.samples.size(), sent.samples.size());
  EXPECT_GT(heard.samples.size(), 48000u * 2);
  const auto loudest = [](const WavData& w) {
    int most = 0;
    for (int16_t v : w.samples) most = std::max(most, std::abs(static_cast<int>(v)));
    return most;
  };
  EXPECT_GT(loudest(sent), 10000) << "the transmission is in the tx file";
  EXPECT_GT(loudest(heard), 5000) << "and what came back in the rx file";
}

// One folder, one station: a second one would key the same radio and write VEL.DAT over the
// first's. The folder is free again however the first ended, a crash included.
TEST_F(HeadlessStation, ASecondStationInTheFolderIsRefusedWhileTheFirstRuns) {
  auto first = start("loopback");
  ASSERT_TRUE(first->waitForOutput("STARTUP.DAT", 10s)) << first->output();
  const std::string holder = "(process " + std::to_string(first->pid()) + ")";
  auto second = start("loopback");
  EXPECT_EQ(second->wait(10s), 2) << second->output();
  EXPECT_NE(second->output().find("rqvel: a station is already running in " + dir.path().string() + " " + holder),
            std::string::npos)
      << second->output();

  // A change while it runs is written, but the operator learns that the station will undo it.
  ChildProcess config({RQVEL_BIN, "config", "--station", dir.path().string(), "carrierHz=1500"});
  EXPECT_EQ(config.wait(10s), 0) << config.output();
  EXPECT_NE(config.output().find("a station is running in " + dir.path().string() + " " + holder), std::string::npos)
      << config.output();

  first->signal(SIGKILL);
  first->wait(10s);
  auto after = start("loopback");
  ASSERT_TRUE(after->waitForOutput("STARTUP.DAT", 10s)) << after->output();
  after->signal(SIGTERM);
  EXPECT_EQ(after->wait(15s), 0) << after->output();
}

TEST_F(HeadlessStation, BadOptionsAreRefusedWithStatusTwo) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{RQVEL_BIN, "--nonsense"}, {RQVEL_BIN, "--station"},
        {RQVEL_BIN, "--headless", "--station", (dir.path() / "missing").string()},
        {RQVEL_BIN, "--headless", "--station", dir.path().string(), "--audio", "loopback:channel=nowhere"},
        {RQVEL_BIN, "--headless", "--station", dir.path().string(), "--audio", "ether:a/b"},
        {RQVEL_BIN, "--headless", "--station", dir.path().string(), "--record", "rec,hours=0"}}) {
    ChildProcess child(args);
    EXPECT_EQ(child.wait(10s), 2) << args.back() << ": " << child.output();
    EXPECT_NE(child.output().find("rqvel: "), std::string::npos) << child.output();
  }
}

}  // namespace
}  // namespace rqvel::test

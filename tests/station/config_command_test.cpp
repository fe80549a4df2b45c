// rqvel config: the settings record read and changed by field name.
#include <gtest/gtest.h>

#include <chrono>

#include "console/station_settings.h"
#include "console/temp_station_dir.h"
#include "support/child_process.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;

struct ConfigRun {
  int status;
  std::string output;
};

ConfigRun config(const TempStationDir& dir, std::vector<std::string> items) {
  std::vector<std::string> args{RQVEL_BIN, "config", "--station", dir.path().string()};
  args.insert(args.end(), items.begin(), items.end());
  ChildProcess child(args);
  const int status = child.wait(10s);
  return {status, child.output()};
}

TEST(ConfigCommand, ShowsEveryFieldOfAFreshStationWithItsMeaning) {
  TempStationDir dir;
  const ConfigRun run = config(dir, {});
  EXPECT_EQ(run.status, 0);
  for (const char* line : {"framingMode=2 (ASYNC_EOM)\n", "dataRateMode=7 (600L)\n", "carrierHz=1800\n",
                           "pttMethod=3 (EXTERNAL)\n", "radioModel=0 (NONE)\n", "mmiCli=1\n", "dataPort=0\n"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
}

TEST(ConfigCommand, ChangesAreWrittenWithTheChecksumAndReadBackByTheStation) {
  TempStationDir dir;
  const ConfigRun run =
      config(dir, {"dataPort=3", "dataBaud=115200", "framingMode=SYNC_EOM", "dataRateMode=2400S", "radioModel=FT817",
                   "pttMethod=CAT ONLY", "txLevelPercent=62.5", "inputDeviceName=USB Audio CODEC"});
  ASSERT_EQ(run.status, 0) << run.output;
  StationSettings settings{};
  ASSERT_EQ(loadSettings(dir.path(), settings), SettingsLoadResult::Loaded);
  EXPECT_EQ(settings.dataPort, 3);
  EXPECT_EQ(settings.dataBaud, 115200);
  EXPECT_EQ(settings.framingMode, 1);
  EXPECT_EQ(settings.dataRateMode, 10);
  EXPECT_EQ(settings.radioModel, 6);
  EXPECT_EQ(settings.catBaud, 38400);  // the model brings its CAT settings, as the RIG selector does
  EXPECT_EQ(settings.catStopBits, 2);
  EXPECT_EQ(settings.pttMethod, 0);
  EXPECT_DOUBLE_EQ(settings.txLevelPercent, 62.5);
  EXPECT_STREQ(settings.inputDeviceName, "USB Audio CODEC");
}

TEST(ConfigCommand, RefusesWhatTheFieldDoesNotTakeAndLeavesTheFileAlone) {
  struct Case {
    std::string item;
    std::string says;
  };
  const Case cases[] = {
      {"dataPort=256", "dataPort takes 0..255"},
      {"berThreshold=99", "berThreshold takes 100..5000"},
      {"carrierHz=1700", "carrierHz takes 1800, 1650 or 1500"},
      {"dataBaud=12345", "dataBaud takes 0 (port not used)"},
      {"mmiCli=2", "mmiCli takes 0 or 1"},
      {"dataRateMode=MQUERYS", "dataRateMode takes a mode code"},
      {"txLevelPercent=95", "txLevelPercent takes 30..90"},
      {"inputDeviceName=" + std::string(50, 'x'), "up to 49 characters"},
      {"noSuchField=1", "unknown field \"noSuchField\""},
  };
  for (const Case& c : cases) {
    TempStationDir dir;
    config(dir, {"berThreshold=4000"});
    const std::string before = dir.readFile("VEL.DAT");
    const ConfigRun run = config(dir, {"dataPort=9", c.item});
    EXPECT_EQ(run.status, 2) << c.item;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.item << ": " << run.output;
    EXPECT_EQ(dir.readFile("VEL.DAT"), before) << c.item << ": nothing may be written";
  }
}

}  // namespace
}  // namespace rqvel::test

// rqvel config: the settings record read and changed by field name.
#include <gtest/gtest.h>

#include <chrono>

#include "common/station_settings.h"
#include "station/config_command.h"
#include "console/temp_station_dir.h"
#include "support/child_process.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;

struct ConfigRun {
  int status;
  std::string output;
};

// Runs the real program as a child process, so argument parsing and the exit status are tested
// too. With no items the command only prints the settings.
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
  // The newline closing each expected text keeps a longer value from matching: mmiCli=10 would not
  // pass for mmiCli=1.
  for (const char* line : {"framingMode=2 (ASYNC_EOM)\n", "dataRateMode=7 (600L)\n", "carrierHz=1800\n",
                           "pttMethod=3 (EXTERNAL)\n", "radioModel=0 (NONE)\n", "mmiCli=1\n", "dataPort=0\n"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
}

TEST(ConfigCommand, ChangesAreWrittenWithTheChecksumAndReadBackByTheStation) {
  TempStationDir dir;
  // Names and numbers are mixed on purpose: the record holds codes, so SYNC_EOM must read back as
  // 1, 2400S as 10 and FT817 as 6. "CAT ONLY" has a space but is one argument, as no shell splits
  // it.
  const ConfigRun run =
      config(dir, {"dataPort=3", "dataBaud=115200", "framingMode=SYNC_EOM", "dataRateMode=2400S", "radioModel=FT817",
                   "pttMethod=CAT ONLY", "txLevelPercent=62.5", "inputDeviceName=Default Device"});
  ASSERT_EQ(run.status, 0) << run.output;
  StationSettings settings{};
  // Reading through the station's own loader shows that it accepts the file, not just that the
  // bytes were written.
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
  EXPECT_STREQ(settings.inputDeviceName, "Default Device");
}

// The model brings its CAT parameters; a parameter given beside it is the operator's word, in
// either order.
TEST(ConfigCommand, ACatSettingGivenBesideTheRadioModelIsKept) {
  const std::vector<std::vector<std::string>> lines = {
      {"catBaud=9600", "radioModel=FT817", "catFraming=8N1"},
      {"radioModel=FT817", "catBaud=9600", "catFraming=8N1"},
      {"catFraming=8N1", "catBaud=9600", "radioModel=FT817"},
  };
  for (const auto& items : lines) {
    TempStationDir dir;
    const ConfigRun run = config(dir, items);
    ASSERT_EQ(run.status, 0) << run.output;
    StationSettings settings{};
    ASSERT_EQ(loadSettings(dir.path(), settings), SettingsLoadResult::Loaded);
    EXPECT_EQ(settings.radioModel, 6) << items[0];
    EXPECT_EQ(settings.catBaud, 9600) << items[0];
    EXPECT_EQ(settings.catStopBits, 1) << items[0];
    EXPECT_NE(run.output.find("catBaud=9600\n"), std::string::npos) << run.output;
  }
}

// As rqvel-modem takes them: names of modes, framings, radios and PTT methods in any case.
TEST(ConfigCommand, NamesAreTakenInAnyCase) {
  struct Case {
    std::string item;
    int32_t StationSettings::*field;
    int32_t value;
  };
  const Case cases[] = {
      {"framingMode=sync_eom", &StationSettings::framingMode, 1},
      {"framingMode=Async_Eom", &StationSettings::framingMode, 2},
      {"dataRateMode=600l", &StationSettings::dataRateMode, 7},
      {"dataRateMode=4800u", &StationSettings::dataRateMode, 13},
      {"radioModel=ic7200_dv", &StationSettings::radioModel, 18},
      {"pttMethod=cat only", &StationSettings::pttMethod, 0},
      {"pttMethod=Hamlib", &StationSettings::pttMethod, 4},
      {"display=e", &StationSettings::displayE, 1},
  };
  for (const Case& c : cases) {
    TempStationDir dir;
    const ConfigRun run = config(dir, {c.item});
    ASSERT_EQ(run.status, 0) << c.item << ": " << run.output;
    StationSettings settings{};
    ASSERT_EQ(loadSettings(dir.path(), settings), SettingsLoadResult::Loaded);
    EXPECT_EQ(settings.*c.field, c.value) << c.item;
  }
  TempStationDir dir;
  ASSERT_EQ(config(dir, {"catFraming=7e2"}).status, 0);
  StationSettings settings{};
  ASSERT_EQ(loadSettings(dir.path(), settings), SettingsLoadResult::Loaded);
  EXPECT_EQ(settings.catDataBits, 7);
  EXPECT_EQ(settings.catParity, 'E');
  EXPECT_EQ(settings.catStopBits, 2);
}

// In the process, with the devices a machine might have.
struct InProcessRun {
  int status;
  std::string out, err;
};

// Calls the command directly so that a fixed device list can stand in for the machine's sound
// hardware, and keeps normal output and errors apart.
InProcessRun configIn(const TempStationDir& dir, std::vector<std::string> items) {
  StationCommandLine line;
  line.action = StationCommandLine::Action::Config;
  line.options.stationDir = dir.path();
  line.configItems = std::move(items);
  // The first list holds the inputs and the second the outputs. Only the USB device is in both, so
  // a name looked up in the wrong list shows.
  const SoundDeviceLister lister = [] {
    return SoundDeviceLists{{{3, "USB Audio CODEC: - (hw:1,0)"}, {7, "pulse"}},
                            {{3, "USB Audio CODEC: - (hw:1,0)"}, {5, "HDA Intel PCH: HDMI 0 (hw:0,3)"}}};
  };
  char* outText = nullptr;
  char* errText = nullptr;
  std::size_t outSize = 0, errSize = 0;
  std::FILE* out = open_memstream(&outText, &outSize);
  std::FILE* err = open_memstream(&errText, &errSize);
  const int status = runConfigCommand(line, out, err, lister);
  // A memory stream makes its pointer and size valid only on a flush or close, so both are closed
  // before the text is read. The run copies the text into strings, after which the buffers, owned
  // by the caller, are freed.
  std::fclose(out);
  std::fclose(err);
  InProcessRun run{status, outText, errText};
  std::free(outText);
  std::free(errText);
  return run;
}

TEST(ConfigCommand, SoundDeviceNamesMustFindADevice) {
  TempStationDir dir;
  // Part of a name is enough and case does not matter: "hdmi" finds "HDA Intel PCH: HDMI 0
  // (hw:0,3)".
  InProcessRun run = configIn(dir, {"audioDeviceByNumber=0", "inputDeviceName=USB Audio CODEC", "outputDeviceName=hdmi"});
  ASSERT_EQ(run.status, 0) << run.err;
  StationSettings settings{};
  ASSERT_EQ(loadSettings(dir.path(), settings), SettingsLoadResult::Loaded);
  EXPECT_STREQ(settings.inputDeviceName, "USB Audio CODEC") << "kept as given: the card number may change";
  EXPECT_STREQ(settings.outputDeviceName, "hdmi");

  const std::string before = dir.readFile("VEL.DAT");
  // dataPort=4 is valid and comes first, so the unchanged file shows that one bad item holds back
  // the whole set.
  run = configIn(dir, {"dataPort=4", "outputDeviceName=SignaLink"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("sound output \"SignaLink\" matches no device; the devices are \"USB Audio CODEC: - "
                         "(hw:1,0)\", \"HDA Intel PCH: HDMI 0 (hw:0,3)\""),
            std::string::npos)
      << run.err;
  // "u" is in both "USB Audio CODEC" and "pulse", so the input is ambiguous and is refused rather
  // than given the first match.
  run = configIn(dir, {"inputDeviceName=u"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("matches several devices"), std::string::npos) << run.err;
  EXPECT_EQ(dir.readFile("VEL.DAT"), before) << "nothing written";
}

TEST(ConfigCommand, HamlibSettingsGoToTheirOwnFileAndVelDatKeepsItsSize) {
  TempStationDir dir;
  ConfigRun run = config(dir, {"radioModel=HAMLIB", "pttMethod=HAMLIB", "hamlib.rigctld=127.0.0.1:4532",
                               "hamlib.ptt_type=CM108", "hamlib.ptt_pathname=/dev/hidraw0"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(dir.readFile("VEL.DAT").size(), 816u);
  const std::string file = dir.readFile("HAMLIB.DAT");
  EXPECT_NE(file.find("\nrigctld=127.0.0.1:4532\nptt_type=CM108\nptt_pathname=/dev/hidraw0\n"), std::string::npos) << file;
  run = config(dir, {"hamlib.ptt_pathname="});
  ASSERT_EQ(run.status, 0) << run.output;
  run = config(dir, {});
  EXPECT_NE(run.output.find("radioModel=66 (HAMLIB)\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("pttMethod=4 (HAMLIB)\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("hamlib.rigctld=127.0.0.1:4532\nhamlib.ptt_type=CM108\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("ptt_pathname"), std::string::npos) << "an empty value removes the setting";

  run = config(dir, {"hamlib.shared=1"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(dir.readFile("HAMLIB.DAT").find("\nshared=1\n"), std::string::npos) << "kept as rqvel's own, not Hamlib's";
  run = config(dir, {});
  EXPECT_NE(run.output.find("hamlib.rigctld=127.0.0.1:4532\nhamlib.shared=1\n"), std::string::npos) << run.output;

  for (const char* wrong : {"hamlib.model=IC7300", "hamlib.rigctld=localhost", "hamlib.Bad-Name=1", "hamlib.shared=yes"}) {
    const std::string before = dir.readFile("HAMLIB.DAT");
    run = config(dir, {wrong});
    EXPECT_EQ(run.status, 2) << wrong;
    EXPECT_EQ(dir.readFile("HAMLIB.DAT"), before) << wrong;
  }
  dir.writeFile("HAMLIB.DAT", "model=1\nthis line has no equals sign\n");
  run = config(dir, {});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("HAMLIB.DAT line 2: not name=value"), std::string::npos) << run.output;
}

TEST(ConfigCommand, AListingChangesNothingOnDiskAndSaysWhenTheFileIsDamaged) {
  struct Case {
    const char* name;
    const char* file;  // VEL.DAT's bytes, or nullptr for none
    const char* says;  // on standard error, or "" for nothing
  };
  const Case cases[] = {
      {"missing", nullptr, ""},
      {"damaged", "not a settings record", "VEL.DAT is damaged (21 bytes, a record has 816): these are the defaults"},
      {"empty", "", "VEL.DAT is damaged (empty): these are the defaults; the file is left as it is\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempStationDir dir;
    if (c.file) dir.writeFile("VEL.DAT", c.file);
    for (const std::vector<std::string>& items : {std::vector<std::string>{}, {"carrierHz", "framingMode"}}) {
      const InProcessRun run = configIn(dir, items);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.out.find("carrierHz=1800\n"), std::string::npos) << run.out;
      if (*c.says) {
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      } else {
        EXPECT_EQ(run.err, "");
      }
      EXPECT_EQ(std::filesystem::exists(dir.path() / "VEL.DAT"), c.file != nullptr);
      if (c.file) {
        EXPECT_EQ(dir.readFile("VEL.DAT"), c.file);
      }
      EXPECT_FALSE(std::filesystem::exists(dir.path() / "VEL.DAT.damaged"));
    }
  }
}

TEST(ConfigCommand, AChangeToADamagedFileKeepsTheDamagedOneBeside) {
  TempStationDir dir;
  dir.writeFile("VEL.DAT", "not a settings record");
  const InProcessRun run = configIn(dir, {"carrierHz=1500"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("VEL.DAT is damaged (21 bytes, a record has 816): the settings are back to their "
                         "defaults; the damaged file is kept as VEL.DAT.damaged"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(dir.readFile("VEL.DAT.damaged"), "not a settings record");
  StationSettings settings{};
  ASSERT_EQ(loadSettings(dir.path(), settings), SettingsLoadResult::Loaded);
  EXPECT_EQ(settings.carrierHz, 1500);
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
      {"dataRateMode=mquerys", "dataRateMode takes a mode code"},
      {"catFraming=8x1", "catFraming takes 8N1"},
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

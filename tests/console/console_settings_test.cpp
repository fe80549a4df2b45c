#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/ruler_texts.h"
#include "common/settings_checksum.h"
#include "common/station_settings.h"
#include "console/temp_station_dir.h"
#include "console/version_file.h"

namespace rqvel {
namespace {

using test::TempStationDir;

// Raw little-endian access to a record image by offset, independent of the struct layout.
int32_t i32At(const std::string& bytes, std::size_t offset) {
  int32_t v;
  // Copying the bytes avoids an unaligned read through a cast pointer. Nothing checks the offset,
  // so callers assert the image size first.
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}
// Conversion to unsigned keeps the bit pattern, so -1 reads as 0xFFFFFFFF.
uint32_t u32At(const std::string& bytes, std::size_t offset) { return static_cast<uint32_t>(i32At(bytes, offset)); }
double f64At(const std::string& bytes, std::size_t offset) {
  double v;
  std::memcpy(&v, bytes.data() + offset, 8);
  return v;
}
float f32At(const std::string& bytes, std::size_t offset) {
  float v;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}
template <typename T>
void put(std::string& bytes, std::size_t offset, T value) {
  // The size of T decides how many bytes are overwritten, so callers name the type to match the
  // field: put<double> writes 8 bytes, put<int32_t> writes 4. The image must already be long
  // enough.
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// CRC of an image with its checksum field zeroed, as the file format defines it.
uint16_t imageCrc(std::string image) {
  // The image is passed by value, so zeroing the field leaves the caller's checksum in place. The
  // sum runs over all 816 bytes, including the four after the checksum field.
  put<uint32_t>(image, 0x328, 0);
  return crc16CcittFalse(reinterpret_cast<const uint8_t*>(image.data()), image.size());
}

// The 16-bit CRC is widened to 32 bits, which makes the high half zero. Call it after the last
// edit; sealing again is harmless because the old checksum does not enter the sum.
void sealImage(std::string& image) { put<uint32_t>(image, 0x328, imageCrc(image)); }

TEST(SettingsChecksum, MatchesTheCcittFalseCheckValue) {
  const char* check = "123456789";
  // 0x29B1 is the published check value of this CRC variant for the nine digits. The length is 9,
  // so the terminating zero stays out of the sum.
  EXPECT_EQ(crc16CcittFalse(reinterpret_cast<const uint8_t*>(check), 9), 0x29B1);
}

TEST(SettingsLoad, MissingFileIsCreatedWithDefaults) {
  TempStationDir dir;
  StationSettings s;
  EXPECT_EQ(loadSettings(dir.path(), s), SettingsLoadResult::CreatedWithDefaults);

  const std::string file = dir.readFile("VEL.DAT");
  // Must be an ASSERT: the reads by offset below would run past the end of a shorter file.
  ASSERT_EQ(file.size(), 816u);
  EXPECT_EQ(u32At(file, 0x328), imageCrc(file)) << "CRC in the low half, zero high half";
  EXPECT_EQ(file[0x32A], 0);
  EXPECT_EQ(file[0x32B], 0);

  EXPECT_EQ(i32At(file, 0x000), 0);      // catPort
  EXPECT_EQ(i32At(file, 0x008), 2);      // framingMode ASYNC_EOM
  EXPECT_EQ(i32At(file, 0x00C), 7);      // 600 BPS LONG
  EXPECT_STREQ(file.data() + 0x014, "FE FE 66 E0 1C 01 FD");
  EXPECT_STREQ(file.data() + 0x03C, "FE FE 66 E0 1C 00 FD");
  EXPECT_EQ(file[0x068], 8);             // catDataBits
  EXPECT_EQ(file[0x069], 1);             // catStopBits
  EXPECT_EQ(i32At(file, 0x06C), 19200);  // catBaud
  EXPECT_EQ(file[0x070], 'N');
  EXPECT_EQ(i32At(file, 0x088), 1800);
  EXPECT_EQ(i32At(file, 0x08C), -1);
  EXPECT_EQ(i32At(file, 0x090), -1);
  EXPECT_DOUBLE_EQ(f64At(file, 0x0A8), 75.0);
  EXPECT_EQ(i32At(file, 0x128), 19200);  // dataBaud
  EXPECT_EQ(file[0x12C], 'N');
  EXPECT_EQ(i32At(file, 0x138), 3);      // pttMethod EXTERNAL
  EXPECT_EQ(i32At(file, 0x190), 1);      // rulerVisible
  EXPECT_EQ(i32At(file, 0x1C0), 5000);   // berThreshold
  EXPECT_EQ(i32At(file, 0x1C4), 1);      // mmiCli
  EXPECT_FLOAT_EQ(f32At(file, 0x1C8), 8.0f);
  EXPECT_EQ(i32At(file, 0x1D8), 1);      // agcEnabled
  EXPECT_EQ(i32At(file, 0x1E8), 1000);   // displayScale
  EXPECT_EQ(i32At(file, 0x1EC), 1);      // displayP
  // The two arrays hold four entries each. The second ends at 0x318 + 16 = 0x328, right where the
  // checksum begins.
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(f64At(file, 0x2E8 + 8 * i), 75.0);
    EXPECT_EQ(i32At(file, 0x318 + 4 * i), 1800);
  }
  // The in-memory record is the file.
  EXPECT_EQ(std::memcmp(&s, file.data(), 816), 0);
}

TEST(SettingsLoad, HandBuiltRecordLoadsExactlyAndSavesByteForByte) {
  // The image starts as zeros and gets values that differ from the defaults, so a loader that
  // quietly put defaults in would be caught.
  std::string image(816, '\0');
  put<int32_t>(image, 0x000, 4);           // catPort
  put<int32_t>(image, 0x008, 1);           // SYNC_EOM
  put<int32_t>(image, 0x00C, 11);          // dataRateMode
  put<int32_t>(image, 0x010, 57);          // radioModel FLEX6500DV
  // The count of 10 includes the terminating zero, which EXPECT_STREQ relies on later. The same
  // goes for the 16 and 8 bytes of the other two names.
  std::memcpy(image.data() + 0x014, "custom on", 10);
  image[0x068] = 7;
  image[0x069] = 2;
  image[0x06A] = 0x5A;                     // padding keeps whatever the file held
  put<int32_t>(image, 0x06C, 4800);
  image[0x070] = 'E';
  put<int32_t>(image, 0x074, 1);
  put<int32_t>(image, 0x078, 1);
  put<int32_t>(image, 0x07C, 1);
  put<double>(image, 0x0A8, 42.5);
  std::memcpy(image.data() + 0x0B8, "USB Audio CODEC", 16);
  put<int32_t>(image, 0x120, 3);
  put<int32_t>(image, 0x128, 115200);
  put<int32_t>(image, 0x138, 2);
  put<int32_t>(image, 0x14C, -17);         // userLogFont height
  // The face name lies 28 bytes into the font record, which starts at 0x14C with the height.
  std::memcpy(image.data() + 0x14C + 28, "Courier", 8);
  put<int32_t>(image, 0x194, 1);           // rulerMark69
  put<uint32_t>(image, 0x198, 0xDEADBEEF); // arbitrary ruler references
  put<int32_t>(image, 0x1C0, 250);
  put<float>(image, 0x1C8, 10.0f);
  put<int32_t>(image, 0x1DC, 1);
  put<int32_t>(image, 0x1FC, 1);
  // Second entry of the array at 0x318, checked below as reservedCarriers[1].
  put<int32_t>(image, 0x31C, 1650);
  put<uint32_t>(image, 0x32C, 0x01020304); // reserved tail counts in the CRC
  sealImage(image);

  TempStationDir dir;
  dir.writeFile("VEL.DAT", image);
  StationSettings s;
  ASSERT_EQ(loadSettings(dir.path(), s), SettingsLoadResult::Loaded);
  EXPECT_EQ(s.catPort, 4);
  EXPECT_EQ(s.framingMode, 1);
  EXPECT_EQ(s.dataRateMode, 11);
  EXPECT_EQ(s.radioModel, 57);
  EXPECT_STREQ(s.catPttOnText, "custom on");
  EXPECT_EQ(s.catDataBits, 7);
  EXPECT_EQ(s.catStopBits, 2);
  EXPECT_EQ(s.catBaud, 4800);
  EXPECT_EQ(s.catParity, 'E');
  EXPECT_EQ(s.catHandshake, 1);
  EXPECT_EQ(s.dtrRtsPtt, 1);
  EXPECT_EQ(s.catLinePower, 1);
  EXPECT_DOUBLE_EQ(s.txLevelPercent, 42.5);
  EXPECT_STREQ(s.inputDeviceName, "USB Audio CODEC");
  EXPECT_EQ(s.dataPort, 3);
  EXPECT_EQ(s.dataBaud, 115200);
  EXPECT_EQ(s.pttMethod, 2);
  EXPECT_EQ(s.userLogFont.height, -17);
  EXPECT_STREQ(s.userLogFont.faceName, "Courier");
  EXPECT_EQ(s.rulerMark69, 1);
  EXPECT_EQ(s.berThreshold, 250);
  EXPECT_FLOAT_EQ(s.squelchThreshold, 10.0f);
  EXPECT_EQ(s.eventPaneShown, 1);
  EXPECT_EQ(s.displaySmall, 1);
  EXPECT_EQ(s.reservedCarriers[1], 1650);

  // A second folder makes sure that the bytes compared were written by saveSettings and are not
  // the image stored above. They match only if padding, ruler references and the reserved tail
  // pass through the struct unchanged.
  TempStationDir other;
  ASSERT_TRUE(saveSettings(other.path(), s));
  EXPECT_EQ(other.readFile("VEL.DAT"), image);
}

// The name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
struct DamagedCase {
  const char* name;
  void (*damage)(std::string& image);
};

class SettingsDamaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(SettingsDamaged, FallsBackToDefaultsButKeepsRulerMarkAndUserFont) {
  std::string image(816, '\0');
  put<int32_t>(image, 0x008, 1);
  put<int32_t>(image, 0x06C, 4800);
  put<int32_t>(image, 0x14C, -21);
  std::memcpy(image.data() + 0x14C + 28, "Terminus", 9);
  put<int32_t>(image, 0x194, 1);
  sealImage(image);
  GetParam().damage(image);

  TempStationDir dir;
  dir.writeFile("VEL.DAT", image);
  StationSettings s;
  std::vector<std::string> notes;
  EXPECT_EQ(loadSettings(dir.path(), s, &notes), SettingsLoadResult::RepairedWithDefaults);
  // The operator's record is kept beside the repaired one, byte for byte, and said so.
  EXPECT_EQ(dir.readFile("VEL.DAT.damaged"), image);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].rfind("VEL.DAT is damaged (", 0), 0u) << notes[0];
  EXPECT_NE(notes[0].find("the damaged file is kept as VEL.DAT.damaged"), std::string::npos) << notes[0];
  EXPECT_EQ(s.framingMode, 2);
  EXPECT_EQ(s.catBaud, 19200);
  EXPECT_EQ(s.pttMethod, 3);
  EXPECT_EQ(s.rulerMark69, 1);
  EXPECT_EQ(s.userLogFont.height, -21);
  EXPECT_STREQ(s.userLogFont.faceName, "Terminus");

  const std::string repaired = dir.readFile("VEL.DAT");
  ASSERT_EQ(repaired.size(), 816u);
  EXPECT_EQ(u32At(repaired, 0x328), imageCrc(repaired));
}

// All cases spare the font at 0x14C and the ruler mark at 0x194. The short file ends at 0x1A0,
// just after them but before the checksum at 0x328. With the high half set, the low 16 bits are
// still the right CRC, so the loader has to compare all 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsDamaged,
    ::testing::Values(
        DamagedCase{"FlippedByte", [](std::string& im) { im[0x100] ^= 0x40; }},
        DamagedCase{"ShortFileWithoutChecksum", [](std::string& im) { im.resize(0x1A0); }},
        DamagedCase{"ChecksumHighHalfSet", [](std::string& im) { im[0x32A] = 1; }},
        DamagedCase{"ForeignBytes",
                    [](std::string& im) {
                      // The pattern also covers the checksum. At 0x32A it writes the low byte of
                      // 810 * 7 + 3 = 5673, which is 0x29, so the high half is not zero and the
                      // record cannot pass by chance.
                      for (std::size_t i = 0x200; i < im.size(); ++i) im[i] = static_cast<char>(i * 7 + 3);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsLoad, EmptyFileGivesDefaults) {
  TempStationDir dir;
  dir.writeFile("VEL.DAT", "");
  StationSettings s;
  std::vector<std::string> notes;
  EXPECT_EQ(loadSettings(dir.path(), s, &notes), SettingsLoadResult::RepairedWithDefaults);
  EXPECT_EQ(s.dataRateMode, 7);
  EXPECT_EQ(dir.readFile("VEL.DAT").size(), 816u);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "VEL.DAT.damaged"));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].rfind("VEL.DAT is damaged (empty)", 0), 0u) << notes[0];
}

TEST(SettingsLoad, TheLastDamagedFileIsTheOneKept) {
  TempStationDir dir;
  StationSettings s;
  dir.writeFile("VEL.DAT", "first damage");
  loadSettings(dir.path(), s);
  dir.writeFile("VEL.DAT", "second damage");
  loadSettings(dir.path(), s);
  EXPECT_EQ(dir.readFile("VEL.DAT.damaged"), "second damage");
}

TEST(SettingsLoad, ADamagedFileThatCannotBeKeptIsNotWrittenOver) {
  TempStationDir dir;
  dir.writeFile("VEL.DAT", "damaged record");
  std::filesystem::create_directories(dir.path() / "VEL.DAT.damaged" / "in-the-way");
  StationSettings s;
  std::vector<std::string> notes;
  EXPECT_EQ(loadSettings(dir.path(), s, &notes), SettingsLoadResult::RepairedWithDefaults);
  EXPECT_EQ(s.carrierHz, 1800);
  EXPECT_EQ(dir.readFile("VEL.DAT"), "damaged record");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("VEL.DAT.damaged could not be written ("), std::string::npos) << notes[0];
}

TEST(SettingsLoad, ReadingAloneWritesNothing) {
  TempStationDir dir;
  StationSettings s;
  EXPECT_EQ(readSettings(dir.path(), s).result, SettingsLoadResult::CreatedWithDefaults);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "VEL.DAT"));
  dir.writeFile("VEL.DAT", std::string(0x1A0, '\x55'));
  const SettingsRead read = readSettings(dir.path(), s);
  EXPECT_EQ(read.result, SettingsLoadResult::RepairedWithDefaults);
  EXPECT_EQ(read.damage, "416 bytes, a record has 816");
  EXPECT_EQ(dir.readFile("VEL.DAT"), std::string(0x1A0, '\x55'));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "VEL.DAT.damaged"));
}

TEST(SettingsLoad, FramingModeSevenRunsAsAsyncEom) {
  std::string image(816, '\0');
  put<int32_t>(image, 0x008, 7);
  // With a valid checksum the odd mode is no damage. It stays in the record as loaded, and
  // effectiveFramingMode turns it into 2 only when asked; -1 is treated likewise, while 3 is
  // returned as it is.
  sealImage(image);
  TempStationDir dir;
  dir.writeFile("VEL.DAT", image);
  StationSettings s;
  ASSERT_EQ(loadSettings(dir.path(), s), SettingsLoadResult::Loaded);
  EXPECT_EQ(s.framingMode, 7) << "the stored value is not rewritten";
  EXPECT_EQ(effectiveFramingMode(s), 2);
  s.framingMode = 3;
  EXPECT_EQ(effectiveFramingMode(s), 3);
  s.framingMode = -1;
  EXPECT_EQ(effectiveFramingMode(s), 2);
}

TEST(SettingsLoad, UnwritableFolderRunsOnTheInMemoryRecordAndSaysSo) {
  TempStationDir dir;
  const auto missing = dir.path() / "no-such-folder";
  StationSettings s;
  std::vector<std::string> notes;
  EXPECT_EQ(loadSettings(missing, s, &notes), SettingsLoadResult::CreatedWithDefaults);
  EXPECT_EQ(s.carrierHz, 1800);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "VEL.DAT could not be written (No such file or directory): the settings changed in this run "
                      "will not be kept");
  std::string why;
  EXPECT_FALSE(saveSettings(missing, s, &why));
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(SettingsSetters, RangeRules) {
  StationSettings s{};
  s.catPort = 4;
  s.dataPort = 2;
  s.berThreshold = 700;
  struct Case {
    bool (StationSettings::*set)(int);
    int32_t StationSettings::*field;
    int value;
    bool accepted;
    int expected;
  };
  // All cases run in order on one record, and for each field the refused values come before the
  // accepted ones, so a refusal is checked against the starting value. Ports accept 0 to 255 and
  // the threshold 100 to 5000, both ends included.
  const Case cases[] = {
      {&StationSettings::setCatPort, &StationSettings::catPort, 300, false, 4},
      {&StationSettings::setCatPort, &StationSettings::catPort, -1, false, 4},
      {&StationSettings::setCatPort, &StationSettings::catPort, 255, true, 255},
      {&StationSettings::setCatPort, &StationSettings::catPort, 0, true, 0},
      {&StationSettings::setDataPort, &StationSettings::dataPort, 256, false, 2},
      {&StationSettings::setDataPort, &StationSettings::dataPort, 17, true, 17},
      {&StationSettings::setBerThreshold, &StationSettings::berThreshold, 99, false, 700},
      {&StationSettings::setBerThreshold, &StationSettings::berThreshold, 5001, false, 700},
      {&StationSettings::setBerThreshold, &StationSettings::berThreshold, 100, true, 100},
      {&StationSettings::setBerThreshold, &StationSettings::berThreshold, 5000, true, 5000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((s.*c.set)(c.value), c.accepted) << c.value;
    // The field is read directly, so a setter that returned false but still stored the value would
    // fail.
    EXPECT_EQ(s.*c.field, c.expected) << c.value;
  }
}

TEST(VersionFile, HoldsTheStampAndALineEnd) {
  TempStationDir dir;
  ASSERT_TRUE(writeVersionFile(dir.path()));
  EXPECT_EQ(dir.readFile("VERSION.DAT"), "v200b1000tb1001\r\n");
  ASSERT_TRUE(writeVersionFile(dir.path()));
  EXPECT_EQ(dir.readFile("VERSION.DAT"), "v200b1000tb1001\r\n") << "truncated, not appended";
  EXPECT_FALSE(writeVersionFile(dir.path() / "missing"));
}

TEST(RulerTexts, LengthsAndColumnMarks) {
  // An index is the column minus one, so column 100 is at index 99 and a text of 102 characters
  // has two more after it. Texts 2 and 4 are two longer because they begin with a line end.
  EXPECT_EQ(rulerText(1).size(), 102u);
  EXPECT_EQ(rulerText(2).size(), 104u);
  EXPECT_EQ(rulerText(3).size(), 102u);
  EXPECT_EQ(rulerText(4).size(), 104u);
  EXPECT_EQ(rulerText(1)[4], '|');   // column 5
  EXPECT_EQ(rulerText(1)[9], '1');   // column 10
  EXPECT_EQ(rulerText(1)[99], '0');  // column 100
  EXPECT_EQ(rulerText(1)[68], '\'');
  EXPECT_EQ(rulerText(3)[68], '+');  // column 69
  EXPECT_EQ(rulerText(4).substr(2), rulerText(3));
  EXPECT_EQ(rulerText(2).substr(0, 2), "\r\n");
  // An unknown number gives text 1.
  EXPECT_EQ(rulerText(99), rulerText(1)) << "a stored reference never reaches memory";
}

}  // namespace
}  // namespace rqvel

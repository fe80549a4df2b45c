// StationSettings: the station's one settings record, stored as the 816-byte file "VEL.DAT".
// The layout is a persisted format shared with existing installations, so every field sits
// at a fixed offset (checked below) and padding and reserved slots are kept as loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace rqvel {

// Windows LOGFONTA layout, kept opaque: the console converts it to and from its own font type.
struct StoredLogFont {
  int32_t height;
  int32_t width;
  int32_t escapement;
  int32_t orientation;
  int32_t weight;
  uint8_t italic;
  uint8_t underline;
  uint8_t strikeOut;
  uint8_t charSet;
  uint8_t outPrecision;
  uint8_t clipPrecision;
  uint8_t quality;
  uint8_t pitchAndFamily;
  char faceName[32];
};
static_assert(sizeof(StoredLogFont) == 60);

struct StationSettings {
  int32_t catPort;
  int32_t duplex;
  int32_t framingMode;
  int32_t dataRateMode;
  int32_t radioModel;
  char catPttOnText[40];
  char catPttOffText[40];
  int32_t reserved064;
  uint8_t catDataBits;
  uint8_t catStopBits;
  uint8_t pad06A[2];
  int32_t catBaud;
  char catParity;
  uint8_t pad071[3];
  int32_t catHandshake;
  int32_t dtrRtsPtt;
  int32_t catLinePower;
  int32_t hexView;
  int32_t displayOnEom;
  int32_t carrierHz;
  int32_t inputDeviceId;
  int32_t outputDeviceId;
  int32_t inputSource;
  int32_t fifoView;
  int32_t addTodz;
  int32_t saveOnEom;
  int32_t saveOnSend;
  double txLevelPercent;
  int32_t clearOnSend;
  int32_t insertTodz;
  char inputDeviceName[50];
  char outputDeviceName[50];
  int32_t audioDeviceByNumber;
  int32_t dataPort;
  uint8_t dataDataBits;
  uint8_t dataStopBits;
  uint8_t pad126[2];
  int32_t dataBaud;
  char dataParity;
  uint8_t pad12D[3];
  int32_t transMode;
  int32_t ronMode;
  int32_t pttMethod;
  int32_t reserved13C;
  int32_t viewFile;
  int32_t smallFont;
  int32_t userFont;
  StoredLogFont userLogFont;
  int32_t eomAlarm;
  int32_t dropSingleFile;
  int32_t rulerVisible;
  int32_t rulerMark69;
  uint32_t rulerRefs[4];
  uint32_t currentRulerRef;
  int32_t configHidden;
  int32_t dataPortRtsCts;
  int32_t touchKeyboardAtStart;
  int32_t reserved1B8;
  int32_t berAutoReset;
  int32_t berThreshold;
  int32_t mmiCli;
  float squelchThreshold;
  int32_t squelch;
  int32_t squelchHigh;
  int32_t pmag;
  int32_t agcEnabled;
  int32_t eventPaneShown;
  int32_t remoteControlActive;
  int32_t eightPskDisplay;
  int32_t displayScale;
  int32_t displayP;
  int32_t displayE;
  int32_t displayB;
  int32_t displayK;
  int32_t displaySmall;
  char reservedNames[4][50];
  int32_t reservedInts[8];
  double reservedLevels[4];
  int32_t reservedFlags[4];
  int32_t reservedCarriers[4];
  uint32_t checksum;
  uint32_t reservedTail;

  // Setters with the range rules of the operator controls; a refused value leaves the field.
  bool setCatPort(int port);
  bool setDataPort(int port);
  bool setBerThreshold(int threshold);
};

inline constexpr std::size_t kStationSettingsSize = 816;
static_assert(sizeof(StationSettings) == kStationSettingsSize);
static_assert(offsetof(StationSettings, catPttOnText) == 0x014);
static_assert(offsetof(StationSettings, catPttOffText) == 0x03C);
static_assert(offsetof(StationSettings, catDataBits) == 0x068);
static_assert(offsetof(StationSettings, catBaud) == 0x06C);
static_assert(offsetof(StationSettings, catParity) == 0x070);
static_assert(offsetof(StationSettings, catHandshake) == 0x074);
static_assert(offsetof(StationSettings, carrierHz) == 0x088);
static_assert(offsetof(StationSettings, txLevelPercent) == 0x0A8);
static_assert(offsetof(StationSettings, inputDeviceName) == 0x0B8);
static_assert(offsetof(StationSettings, outputDeviceName) == 0x0EA);
static_assert(offsetof(StationSettings, audioDeviceByNumber) == 0x11C);
static_assert(offsetof(StationSettings, dataPort) == 0x120);
static_assert(offsetof(StationSettings, dataBaud) == 0x128);
static_assert(offsetof(StationSettings, dataParity) == 0x12C);
static_assert(offsetof(StationSettings, pttMethod) == 0x138);
static_assert(offsetof(StationSettings, userLogFont) == 0x14C);
static_assert(offsetof(StationSettings, eomAlarm) == 0x188);
static_assert(offsetof(StationSettings, rulerMark69) == 0x194);
static_assert(offsetof(StationSettings, rulerRefs) == 0x198);
static_assert(offsetof(StationSettings, currentRulerRef) == 0x1A8);
static_assert(offsetof(StationSettings, berThreshold) == 0x1C0);
static_assert(offsetof(StationSettings, squelchThreshold) == 0x1C8);
static_assert(offsetof(StationSettings, eventPaneShown) == 0x1DC);
static_assert(offsetof(StationSettings, displaySmall) == 0x1FC);
static_assert(offsetof(StationSettings, reservedNames) == 0x200);
static_assert(offsetof(StationSettings, reservedInts) == 0x2C8);
static_assert(offsetof(StationSettings, reservedLevels) == 0x2E8);
static_assert(offsetof(StationSettings, reservedFlags) == 0x308);
static_assert(offsetof(StationSettings, reservedCarriers) == 0x318);
static_assert(offsetof(StationSettings, checksum) == 0x328);
static_assert(offsetof(StationSettings, reservedTail) == 0x32C);

enum class SettingsLoadResult { Loaded, CreatedWithDefaults, RepairedWithDefaults };

// What reading "VEL.DAT" found.
struct SettingsRead {
  SettingsLoadResult result = SettingsLoadResult::Loaded;
  // What is wrong with a damaged file ("checksum does not match", "empty", ...).
  std::string damage;
};

// The record starts zero-filled; defaults go over whatever was read when the file is missing
// or fails its check. Nothing is written: a listing of the settings leaves the folder as it was.
SettingsRead readSettings(const std::filesystem::path& stationDir, StationSettings& settings);

// The station's load: readSettings, then a damaged file kept beside it as "VEL.DAT.damaged"
// (the last one) before the defaults are saved over it, and a missing one created. `notes`
// gets a line for the operator about each of these that is not silent: a damaged file (and
// where it was kept), a file that could not be written.
SettingsLoadResult loadSettings(const std::filesystem::path& stationDir, StationSettings& settings,
                                std::vector<std::string>* notes = nullptr);
void applySettingsDefaults(StationSettings& settings);
// Stores the checksum and writes the 816 bytes; false when the file cannot be written, with
// the reason in `why` when given.
bool saveSettings(const std::filesystem::path& stationDir, StationSettings& settings, std::string* why = nullptr);
// Copies a damaged "VEL.DAT" to "VEL.DAT.damaged" (replacing an earlier copy) before anything is
// written over it; false with the reason in `why`.
bool keepDamagedSettings(const std::filesystem::path& stationDir, std::string& why);
std::filesystem::path damagedSettingsPath(const std::filesystem::path& stationDir);
// "VEL.DAT is damaged (what): ..." and the rest of a damaged file's line, once it was kept (or not).
std::string damagedSettingsNote(const std::string& damage, bool kept, const std::string& why);
// The line for a VEL.DAT that could not be written; `consequence` says what is lost.
std::string unwrittenSettingsNote(const std::string& why, std::string_view consequence);

// The framing the station runs with: a stored value outside 0..3 runs as ASYNC_EOM.
int effectiveFramingMode(const StationSettings& settings);

std::filesystem::path settingsFilePath(const std::filesystem::path& stationDir);

}  // namespace rqvel

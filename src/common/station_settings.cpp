#include "station_settings.h"

#include <cstdio>
#include <cstring>

#include "ruler_texts.h"
#include "settings_checksum.h"

namespace rqvel {
namespace {

constexpr const char* kSettingsFileName = "VEL.DAT";

// The default CAT texts are copied with their terminator only; the rest of each slot keeps
// what the record held, as existing files expect.
void copyWithTerminator(char* slot, const char* text) { std::memcpy(slot, text, std::strlen(text) + 1); }

}  // namespace

bool StationSettings::setCatPort(int port) {
  if (port < 0 || port > 255) return false;
  catPort = port;
  return true;
}

bool StationSettings::setDataPort(int port) {
  if (port < 0 || port > 255) return false;
  dataPort = port;
  return true;
}

bool StationSettings::setBerThreshold(int threshold) {
  if (threshold < 100 || threshold > 5000) return false;
  berThreshold = threshold;
  return true;
}

std::filesystem::path settingsFilePath(const std::filesystem::path& stationDir) {
  return stationDir / kSettingsFileName;
}

void applySettingsDefaults(StationSettings& s) {
  s.catPort = 0;
  s.duplex = 0;
  s.framingMode = 2;
  s.dataRateMode = 7;
  s.radioModel = 0;
  copyWithTerminator(s.catPttOnText, "FE FE 66 E0 1C 01 FD");
  copyWithTerminator(s.catPttOffText, "FE FE 66 E0 1C 00 FD");
  s.reserved064 = 0;
  s.catDataBits = 8;
  s.catStopBits = 1;
  s.catBaud = 19200;
  s.catParity = 'N';
  s.catHandshake = 0;
  s.dtrRtsPtt = 0;
  s.catLinePower = 0;
  s.hexView = 0;
  s.displayOnEom = 0;
  s.carrierHz = 1800;
  s.inputDeviceId = -1;
  s.outputDeviceId = -1;
  s.inputSource = 0;
  s.fifoView = 0;
  s.addTodz = 0;
  s.saveOnEom = 0;
  s.saveOnSend = 0;
  s.txLevelPercent = 75.0;
  s.clearOnSend = 0;
  s.insertTodz = 0;
  s.inputDeviceName[0] = '\0';
  s.outputDeviceName[0] = '\0';
  s.audioDeviceByNumber = 0;
  s.dataPort = 0;
  s.dataDataBits = 8;
  s.dataStopBits = 1;
  s.dataBaud = 19200;
  s.dataParity = 'N';
  s.transMode = 0;
  s.ronMode = 0;
  s.pttMethod = 3;
  s.reserved13C = 0;
  s.viewFile = 0;
  s.smallFont = 0;
  s.userFont = 0;
  s.eomAlarm = 0;
  s.dropSingleFile = 0;
  s.rulerVisible = 1;
  for (int i = 0; i < 4; ++i) s.rulerRefs[i] = kRulerRefs[i];
  s.currentRulerRef = kRulerRefs[3];
  s.configHidden = 0;
  s.dataPortRtsCts = 0;
  s.touchKeyboardAtStart = 0;
  s.reserved1B8 = 0;
  s.berAutoReset = 0;
  s.berThreshold = 5000;
  s.mmiCli = 1;
  s.squelchThreshold = 8.0f;
  s.squelch = 0;
  s.squelchHigh = 0;
  s.pmag = 0;
  s.agcEnabled = 1;
  s.eventPaneShown = 0;
  s.remoteControlActive = 0;
  s.eightPskDisplay = 0;
  s.displayScale = 1000;
  s.displayP = 1;
  s.displayE = 0;
  s.displayB = 0;
  s.displayK = 0;
  s.displaySmall = 0;
  for (auto& name : s.reservedNames) name[0] = '\0';
  for (auto& v : s.reservedInts) v = 0;
  for (auto& v : s.reservedLevels) v = 75.0;
  for (auto& v : s.reservedFlags) v = 0;
  for (auto& v : s.reservedCarriers) v = 1800;
  // userLogFont, rulerMark69 and the reserved tail are deliberately left as loaded.
}

bool saveSettings(const std::filesystem::path& stationDir, StationSettings& settings) {
  storeSettingsChecksum(settings);
  std::FILE* file = std::fopen(settingsFilePath(stationDir).c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(&settings, 1, kStationSettingsSize, file) == kStationSettingsSize;
  return std::fclose(file) == 0 && written;
}

SettingsLoadResult loadSettings(const std::filesystem::path& stationDir, StationSettings& settings) {
  std::memset(&settings, 0, sizeof settings);
  std::FILE* file = std::fopen(settingsFilePath(stationDir).c_str(), "rb");
  if (!file) {
    applySettingsDefaults(settings);
    saveSettings(stationDir, settings);
    return SettingsLoadResult::CreatedWithDefaults;
  }
  // A short file fills the record as far as it goes; the checksum then decides.
  (void)!std::fread(&settings, 1, kStationSettingsSize, file);
  std::fclose(file);
  if (settingsChecksumValid(settings)) return SettingsLoadResult::Loaded;
  applySettingsDefaults(settings);
  saveSettings(stationDir, settings);
  return SettingsLoadResult::RepairedWithDefaults;
}

int effectiveFramingMode(const StationSettings& settings) {
  const int mode = settings.framingMode;
  return (mode >= 0 && mode <= 3) ? mode : 2;
}

}  // namespace rqvel

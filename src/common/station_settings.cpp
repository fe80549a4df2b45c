#include "station_settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "ruler_texts.h"
#include "settings_checksum.h"

namespace rqvel {
namespace {

constexpr const char* kSettingsFileName = "VEL.DAT";
constexpr const char* kDamagedFileName = "VEL.DAT.damaged";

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

bool saveSettings(const std::filesystem::path& stationDir, StationSettings& settings, std::string* why) {
  storeSettingsChecksum(settings);
  std::FILE* file = std::fopen(settingsFilePath(stationDir).c_str(), "wb");
  if (!file) {
    if (why) *why = std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(&settings, 1, kStationSettingsSize, file) == kStationSettingsSize;
  const int writeError = errno;
  const bool closed = std::fclose(file) == 0;
  if (why && !(written && closed)) *why = std::strerror(written ? errno : writeError);
  return written && closed;
}

SettingsRead readSettings(const std::filesystem::path& stationDir, StationSettings& settings) {
  std::memset(&settings, 0, sizeof settings);
  const std::filesystem::path path = settingsFilePath(stationDir);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  SettingsRead read;
  if (!file) {
    const int error = errno;
    applySettingsDefaults(settings);
    std::error_code ec;
    // A file that is there but cannot be read is not a missing one: it is not created over.
    if (error == ENOENT || !std::filesystem::exists(path, ec)) read.result = SettingsLoadResult::CreatedWithDefaults;
    else read = {SettingsLoadResult::RepairedWithDefaults, std::string("it cannot be read: ") + std::strerror(error)};
    return read;
  }
  // A short file fills the record as far as it goes; the checksum then decides.
  const std::size_t got = std::fread(&settings, 1, kStationSettingsSize, file);
  std::fclose(file);
  if (settingsChecksumValid(settings)) return read;
  applySettingsDefaults(settings);
  read.result = SettingsLoadResult::RepairedWithDefaults;
  if (got == 0) read.damage = "empty";
  else if (got < kStationSettingsSize)
    read.damage = std::to_string(got) + " bytes, a record has " + std::to_string(kStationSettingsSize);
  else read.damage = "its checksum does not match";
  return read;
}

std::filesystem::path damagedSettingsPath(const std::filesystem::path& stationDir) {
  return stationDir / kDamagedFileName;
}

bool keepDamagedSettings(const std::filesystem::path& stationDir, std::string& why) {
  std::error_code ec;
  std::filesystem::copy_file(settingsFilePath(stationDir), damagedSettingsPath(stationDir),
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) why = ec.message();
  return !ec;
}

std::string damagedSettingsNote(const std::string& damage, bool kept, const std::string& why) {
  std::string note = "VEL.DAT is damaged (" + damage + "): the settings are back to their defaults; ";
  if (kept) return note + "the damaged file is kept as " + kDamagedFileName;
  return note + kDamagedFileName + " could not be written (" + why + "), so VEL.DAT is left as it is until the settings are saved";
}

std::string unwrittenSettingsNote(const std::string& why, std::string_view consequence) {
  return "VEL.DAT could not be written (" + why + "): " + std::string(consequence);
}

SettingsLoadResult loadSettings(const std::filesystem::path& stationDir, StationSettings& settings,
                                std::vector<std::string>* notes) {
  const SettingsRead read = readSettings(stationDir, settings);
  if (read.result == SettingsLoadResult::Loaded) return read.result;
  auto note = [notes](std::string line) {
    if (notes) notes->push_back(std::move(line));
  };
  if (read.result == SettingsLoadResult::RepairedWithDefaults) {
    std::string why;
    const bool kept = keepDamagedSettings(stationDir, why);
    note(damagedSettingsNote(read.damage, kept, why));
    // The operator's settings may still be read out of the damaged bytes: not written over yet.
    if (!kept) return read.result;
  }
  std::string why;
  if (!saveSettings(stationDir, settings, &why))
    note(unwrittenSettingsNote(why, "the settings changed in this run will not be kept"));
  return read.result;
}

int effectiveFramingMode(const StationSettings& settings) {
  const int mode = settings.framingMode;
  return (mode >= 0 && mode <= 3) ? mode : 2;
}

}  // namespace rqvel

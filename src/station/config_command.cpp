#include "config_command.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_backend.h"
#include "audio/device_names.h"
#include "radio/hamlib_settings.h"
#include "settings_fields.h"
#include "station_folder_lock.h"
#include "web/web_token.h"

namespace rqvel {
namespace {

// The dot belongs to the prefix, so cutting off its length turns "hamlib.baud" into "baud".
constexpr std::string_view kHamlibPrefix = "hamlib.";

void listFields(std::FILE* out) {
  std::fputs("Fields and the values they take:\n", out);
  for (const SettingsField& field : settingsFields())
    std::fprintf(out, "  %-22s %.*s\n", std::string(field.name).c_str(), static_cast<int>(field.valid.size()),
                 field.valid.data());
  std::fputs("  hamlib.model           Hamlib's model number of the \"HAMLIB\" radio (rigctl --list)\n"
             "  hamlib.device          its serial device\n"
             "  hamlib.baud            its speed (left out: the model's own)\n"
             "  hamlib.rigctld         HOST:PORT of a rig daemon to use instead of model and device\n"
             "  hamlib.shared          1: other programs key the radio too, so its PTT is left alone when\n"
             "                         the station opens it (0, the default: unkeyed at open)\n"
             "  hamlib.NAME            any other Hamlib setting (ptt_type, ptt_pathname, ...; an empty\n"
             "                         value removes it); these live in HAMLIB.DAT\n",
             out);
}

// Changes in the order they are applied: a field that brings others first (appliedBeforeOtherFields).
std::vector<std::string> inApplyOrder(std::vector<std::string> items) {
  std::stable_partition(items.begin(), items.end(), [](const std::string& item) {
    const auto eq = item.find('=');
    return eq != std::string::npos && appliedBeforeOtherFields(std::string_view(item).substr(0, eq));
  });
  return items;
}

void showField(std::FILE* out, const SettingsField& field, const StationSettings& settings) {
  std::fprintf(out, "%.*s=%s\n", static_cast<int>(field.name.size()), field.name.data(), field.show(settings).c_str());
}

// An empty `only` prints all settings, so the item "hamlib." with nothing after the dot lists them
// all. A name that is not among the lines prints nothing.
void showHamlib(std::FILE* out, const HamlibSettings& hamlib, std::string_view only = {}) {
  for (const auto& [name, value] : hamlibSettingLines(hamlib))
    if (only.empty() || only == name) std::fprintf(out, "hamlib.%s=%s\n", name.c_str(), value.c_str());
}

// Starting rfind at position 0 lets it match at the very beginning alone, which makes this a
// prefix test.
bool isHamlibItem(const std::string& name) { return name.rfind(kHamlibPrefix, 0) == 0; }

// Whether the items set a field of VEL.DAT (rather than only show one, or set a Hamlib one).
bool changesSomething(const std::vector<std::string>& items) {
  for (const std::string& item : items)
    if (item.find('=') != std::string::npos && !isHamlibItem(item.substr(0, item.find('=')))) return true;
  return false;
}

// A device name must name a device now; an operator preparing a card not yet plugged in sets
// it where it is plugged in.
bool deviceNameFound(const std::string& name, std::string_view value, const SoundDeviceLister& lister, std::FILE* err) {
  const bool input = name == "inputDeviceName";
  // Other fields and names for the default device pass here, before the lister is called, so the
  // sound system is not opened for them.
  if ((!input && name != "outputDeviceName") || namesDefaultDevice(value)) return true;
  const SoundDeviceLists lists = lister();
  const DeviceNameMatch match =
      matchDeviceName(input ? lists.inputs : lists.outputs, value, input ? "sound input" : "sound output");
  if (match.index >= 0) return true;
  std::fprintf(err, "rqvel config: %s refused: %s\n", name.c_str(), match.error.c_str());
  return false;
}

}  // namespace

SoundDeviceLists portAudioDeviceLists() {
  std::string error;
  const auto device = makeAudioDevice("portaudio", error);
  // Without PortAudio the caller gets two empty lists; the error text is dropped.
  if (!device) return {};
  return {device->inputDevices(), device->outputDevices()};
}

int runConfigCommand(const StationCommandLine& line, std::FILE* out, std::FILE* err, const SoundDeviceLister& lister) {
  if (line.help) {
    std::fputs(kConfigUsage, out);
    std::fputc('\n', out);
    listFields(out);
    return 0;
  }
  const std::filesystem::path& dir = line.options.stationDir;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::fprintf(err, "rqvel config: %s is not a folder\n", dir.string().c_str());
    return 2;
  }
  if (line.webToken) {
    std::string error;
    const auto token = loadOrMakeWebToken(dir, error);
    if (!token) {
      std::fprintf(err, "rqvel config: %s\n", error.c_str());
      return 2;
    }
    std::fprintf(out, "%s\n", token->c_str());
    return 0;
  }
  StationSettings settings{};
  const SettingsRead read = readSettings(dir, settings);
  HamlibSettings hamlib;
  std::string why;
  if (!loadHamlibSettings(dir, hamlib, why)) {
    std::fprintf(err, "rqvel config: %s\n", why.c_str());
    return 2;
  }
  const bool damaged = read.result == SettingsLoadResult::RepairedWithDefaults;
  if (damaged && !changesSomething(line.configItems))
    std::fprintf(err, "rqvel config: VEL.DAT is damaged (%s): these are the defaults; the file is left as it is\n",
                 read.damage.c_str());
  if (line.configItems.empty()) {
    for (const SettingsField& field : settingsFields()) showField(out, field, settings);
    showHamlib(out, hamlib);
    return 0;
  }
  bool changed = false, hamlibChanged = false;
  for (const std::string& item : inApplyOrder(line.configItems)) {
    const auto eq = item.find('=');
    const std::string name = item.substr(0, eq);
    if (isHamlibItem(name)) {
      const std::string key = name.substr(kHamlibPrefix.size());
      if (eq == std::string::npos) {
        showHamlib(out, hamlib, key);
        continue;
      }
      if (!setHamlibSetting(hamlib, key, item.substr(eq + 1), why)) {
        std::fprintf(err, "rqvel config: %s refused: %s\n", item.c_str(), why.c_str());
        return 2;
      }
      hamlibChanged = true;
      continue;
    }
    const SettingsField* field = findSettingsField(name);
    if (!field) {
      std::fprintf(err, "rqvel config: %s\n", unknownSettingsFieldText(name).c_str());
      return 2;
    }
    if (eq == std::string::npos) {
      showField(out, *field, settings);
      continue;
    }
    const std::string value = item.substr(eq + 1);
    if (!field->set(settings, value)) {
      std::fprintf(err, "rqvel config: %s\n", refusedSettingsValueText(*field, value).c_str());
      return 2;
    }
    if (!deviceNameFound(name, value, lister, err)) return 2;
    changed = true;
  }
  if (changed && damaged) {
    // The changes go over the defaults; the operator's old record is kept for reading out.
    std::string keepWhy;
    const bool kept = keepDamagedSettings(dir, keepWhy);
    std::fprintf(err, "rqvel config: %s\n", damagedSettingsNote(read.damage, kept, keepWhy).c_str());
    if (!kept) return 2;
  }
  // Written all the same (the operator may stop the station without its own save), but said:
  // the running station's copy goes over these when it ends.
  if (changed || hamlibChanged) {
    if (const pid_t running = stationRunningIn(dir); running != 0)
      std::fprintf(err,
                   "rqvel config: a station is running in %s%s: it writes its own settings back when it ends, "
                   "over these; stop it first, then change them\n",
                   dir.string().c_str(), running > 0 ? (" (process " + std::to_string(running) + ")").c_str() : "");
  }
  if (changed && !saveSettings(dir, settings, &why)) {
    std::fprintf(err, "rqvel config: cannot write %s (%s)\n", settingsFilePath(dir).string().c_str(), why.c_str());
    return 2;
  }
  if (hamlibChanged && !saveHamlibSettings(dir, hamlib)) {
    std::fprintf(err, "rqvel config: cannot write %s\n", hamlibSettingsPath(dir).string().c_str());
    return 2;
  }
  for (const std::string& item : line.configItems) {
    const auto eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = item.substr(0, eq);
    if (isHamlibItem(name)) showHamlib(out, hamlib, name.substr(kHamlibPrefix.size()));
    else showField(out, *findSettingsField(name), settings);
  }
  return 0;
}

}  // namespace rqvel

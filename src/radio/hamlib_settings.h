// The Hamlib radio's settings, kept in "HAMLIB.DAT" in the station folder beside VEL.DAT (whose
// layout has no room for them). One "name=value" per line, "#" starts a comment:
//
//   model=3073                  Hamlib's model number (rigctl --list), 1 the dummy radio
//   device=/dev/ttyUSB0         the radio's serial device
//   baud=19200                  its speed; left out: the model's own
//   rigctld=127.0.0.1:4532      a rig daemon instead of model and device
//   shared=1                    other programs key the radio too: its PTT is left alone at open
//   ptt_type=CM108              any other name is one of Hamlib's own settings for the radio
//   ptt_pathname=/dev/hidraw0   (rigctl -m MODEL -L lists them), passed on as written
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rqvel {

struct HamlibSettings {
  int model = 0;        // 0: no Hamlib radio configured
  std::string device;
  int baud = 0;         // 0: the model's default
  std::string rigctld;  // "HOST:PORT"; when set, model and device are not used
  // Other programs share the radio (through the daemon) and may be transmitting when the
  // station opens it; otherwise the station unkeys it at open, whatever an earlier run left.
  bool shared = false;
  std::vector<std::pair<std::string, std::string>> conf;

  bool configured() const { return model != 0 || !rigctld.empty(); }
};

std::filesystem::path hamlibSettingsPath(const std::filesystem::path& stationDir);

// A missing file gives the defaults (nothing configured). False, with the file's name, the line
// number and the fault in `error`, for a line that is not "name=value" or a number that is not.
bool loadHamlibSettings(const std::filesystem::path& stationDir, HamlibSettings& settings, std::string& error);
bool saveHamlibSettings(const std::filesystem::path& stationDir, const HamlibSettings& settings);

// One setting by name, as the file and `rqvel config hamlib.NAME=VALUE` give it. An empty
// value removes a Hamlib setting. False, with the reason, for a value that does not fit.
bool setHamlibSetting(HamlibSettings& settings, std::string_view name, std::string_view value, std::string& error);
// Every setting that has a value, in file order: model, device, baud, rigctld, shared, then the rest.
std::vector<std::pair<std::string, std::string>> hamlibSettingLines(const HamlibSettings& settings);

}  // namespace rqvel

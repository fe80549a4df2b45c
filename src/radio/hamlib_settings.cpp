#include "hamlib_settings.h"

#include <charconv>
#include <fstream>

namespace rqvel {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool wholeNumber(std::string_view text, int low, int high, int& value) {
  int v = 0;
  // std::from_chars skips no spaces and takes no plus sign, and the end check refuses trailing
  // text, so 19200x fails. An overflow sets ec. value is written only on success, which keeps the
  // old setting after bad input.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
  value = v;
  return true;
}

// The permitted characters leave out the equals sign, # and spaces, so a name written to the file
// reads back as the same name.
bool validName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace

std::filesystem::path hamlibSettingsPath(const std::filesystem::path& stationDir) { return stationDir / "HAMLIB.DAT"; }

bool setHamlibSetting(HamlibSettings& settings, std::string_view name, std::string_view value, std::string& error) {
  if (name == "model" || name == "baud") {
    int& field = name == "model" ? settings.model : settings.baud;
    if (value.empty()) {
      field = 0;
      return true;
    }
    if (wholeNumber(value, 0, name == "model" ? 99999999 : 10000000, field)) return true;
    error = name == "model" ? "model takes Hamlib's model number (rigctl --list shows them)" : "baud takes a speed in bit/s";
    return false;
  }
  if (name == "device") {
    settings.device = value;
    return true;
  }
  if (name == "rigctld") {
    const auto colon = value.rfind(':');
    int port = 0;
    if (!value.empty() && (colon == std::string_view::npos || colon == 0 ||
                           !wholeNumber(value.substr(colon + 1), 1, 65535, port))) {
      error = "rigctld takes HOST:PORT (127.0.0.1:4532)";
      return false;
    }
    settings.rigctld = value;
    return true;
  }
  if (name == "shared") {
    if (value.empty() || value == "0" || value == "1") {
      settings.shared = value == "1";
      return true;
    }
    error = "shared takes 1 (other programs share the radio: its PTT is left alone at open) or 0";
    return false;
  }
  if (!validName(name)) {
    error = "\"" + std::string(name) + "\" is no Hamlib setting name (lower case letters, digits and _)";
    return false;
  }
  auto& conf = settings.conf;
  for (auto it = conf.begin(); it != conf.end(); ++it) {
    if (it->first != name) continue;
    if (value.empty()) conf.erase(it);
    else it->second = value;
    return true;
  }
  if (!value.empty()) conf.emplace_back(name, value);
  return true;
}

std::vector<std::pair<std::string, std::string>> hamlibSettingLines(const HamlibSettings& settings) {
  std::vector<std::pair<std::string, std::string>> lines;
  if (settings.model != 0) lines.emplace_back("model", std::to_string(settings.model));
  if (!settings.device.empty()) lines.emplace_back("device", settings.device);
  if (settings.baud != 0) lines.emplace_back("baud", std::to_string(settings.baud));
  if (!settings.rigctld.empty()) lines.emplace_back("rigctld", settings.rigctld);
  if (settings.shared) lines.emplace_back("shared", "1");
  for (const auto& entry : settings.conf) lines.push_back(entry);
  return lines;
}

bool loadHamlibSettings(const std::filesystem::path& stationDir, HamlibSettings& settings, std::string& error) {
  // Nothing from an earlier load survives. After a bad line the settings read before it stay in
  // place.
  settings = {};
  const std::filesystem::path path = hamlibSettingsPath(stationDir);
  std::ifstream in(path);
  if (!in) return true;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string_view text = trimmed(line);
    if (text.empty() || text[0] == '#') continue;
    // Splits at the first equals sign; later ones belong to the value.
    const auto eq = text.find('=');
    // This text stands when there is no equals sign; otherwise a refusal by setHamlibSetting
    // replaces it with its own reason.
    std::string why = "not name=value";
    if (eq != std::string_view::npos && setHamlibSetting(settings, trimmed(text.substr(0, eq)), trimmed(text.substr(eq + 1)), why))
      continue;
    error = path.string() + " line " + std::to_string(number) + ": " + why;
    return false;
  }
  return true;
}

bool saveHamlibSettings(const std::filesystem::path& stationDir, const HamlibSettings& settings) {
  const std::filesystem::path path = hamlibSettingsPath(stationDir);
  // Written beside the target and renamed over it at the end, so a failed write leaves the old
  // file whole. The shared folder keeps the rename within one file system.
  const std::filesystem::path temporary = path.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    if (!out) return false;
    out << "# The station's Hamlib radio (rqvel config hamlib.NAME=VALUE changes it)\n";
    for (const auto& [name, value] : hamlibSettingLines(settings)) out << name << '=' << value << '\n';
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  return !ec;
}

}  // namespace rqvel

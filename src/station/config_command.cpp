#include "config_command.h"

#include <string>
#include <string_view>

#include "settings_fields.h"

namespace rqvel {
namespace {

void listFields(std::FILE* out) {
  std::fputs("Fields and the values they take:\n", out);
  for (const SettingsField& field : settingsFields())
    std::fprintf(out, "  %-22s %.*s\n", std::string(field.name).c_str(), static_cast<int>(field.valid.size()),
                 field.valid.data());
}

void showField(std::FILE* out, const SettingsField& field, const StationSettings& settings) {
  std::fprintf(out, "%.*s=%s\n", static_cast<int>(field.name.size()), field.name.data(), field.show(settings).c_str());
}

}  // namespace

int runConfigCommand(const StationCommandLine& line, std::FILE* out, std::FILE* err) {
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
  StationSettings settings{};
  loadSettings(dir, settings);
  if (line.configItems.empty()) {
    for (const SettingsField& field : settingsFields()) showField(out, field, settings);
    return 0;
  }
  bool changed = false;
  for (const std::string& item : line.configItems) {
    const auto eq = item.find('=');
    const std::string name = item.substr(0, eq);
    const SettingsField* field = findSettingsField(name);
    if (!field) {
      std::fprintf(err, "rqvel config: unknown field \"%s\" (rqvel config --help lists them)\n", name.c_str());
      return 2;
    }
    if (eq == std::string::npos) {
      showField(out, *field, settings);
      continue;
    }
    const std::string value = item.substr(eq + 1);
    if (!field->set(settings, value)) {
      std::fprintf(err, "rqvel config: %s=\"%s\" refused: %s takes %.*s\n", name.c_str(), value.c_str(), name.c_str(),
                   static_cast<int>(field->valid.size()), field->valid.data());
      return 2;
    }
    changed = true;
  }
  if (!changed) return 0;
  if (!saveSettings(dir, settings)) {
    std::fprintf(err, "rqvel config: cannot write %s\n", settingsFilePath(dir).string().c_str());
    return 2;
  }
  for (const std::string& item : line.configItems)
    if (item.find('=') != std::string::npos) showField(out, *findSettingsField(item.substr(0, item.find('='))), settings);
  return 0;
}

}  // namespace rqvel

#include "macro_path.h"

#include <algorithm>
#include <string>

namespace rqvel {
namespace {

namespace fs = std::filesystem;

bool hasDotDot(const fs::path& path) {
  return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

// True when `inner` lies below `folder` (both already canonical).
bool isBelow(const fs::path& folder, const fs::path& inner) {
  auto f = folder.begin();
  auto i = inner.begin();
  for (; f != folder.end(); ++f, ++i) {
    if (i == inner.end() || *f != *i) return false;
  }
  return i != inner.end();
}

}  // namespace

MacroFile resolveMacroFile(const fs::path& stationDir, std::string_view name, MmiLineSource source) {
  MacroFile file;
  // A NUL inside the name would cut the path short of ".MAC" when it reaches the system.
  if (name.find('\0') != std::string_view::npos) return file;
  const fs::path named(std::string(name) + ".MAC");
  if (named.is_absolute()) {
    // The operator may run a macro file kept anywhere; the host may not.
    file.shown = file.open = named;
    file.allowed = source == MmiLineSource::Station;
    return file;
  }
  if (source == MmiLineSource::Host && hasDotDot(named)) return file;
  const fs::path folder = stationDir / "MACRO";
  file.shown = folder / named;
  std::error_code error;
  const fs::path realFolder = fs::weakly_canonical(folder, error);
  if (error) return file;
  file.open = fs::weakly_canonical(file.shown, error);
  file.allowed = !error && isBelow(realFolder, file.open);
  return file;
}

}  // namespace rqvel

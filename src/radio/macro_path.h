// Where the MACRO command looks for "<name>.MAC". A relative name must stay inside the
// station's MACRO folder (subfolders allowed) once symbolic links are resolved; a line from
// the remote host may in addition name neither an absolute path nor a ".." step.
#pragma once

#include <filesystem>
#include <string_view>

namespace rqvel {

enum class MmiLineSource {
  Station,  // operator, command files, macro files, radio-interface macros
  Host,     // the remote host on the data port
};

struct MacroFile {
  bool allowed = false;
  std::filesystem::path shown;  // as the operator wrote it, for the "FILE NOT FOUND" box
  std::filesystem::path open;   // the file to read, links resolved
};

MacroFile resolveMacroFile(const std::filesystem::path& stationDir, std::string_view name, MmiLineSource source);

}  // namespace rqvel

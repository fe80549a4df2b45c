// The MMI command interpreter: one line at a time, from the operator's command box, command
// files, macro files, the radio-interface macros and the remote host. It keeps no state
// between lines, so it may run on several threads at once and re-enter itself through MACRO.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "console/station_console.h"
#include "console/station_settings.h"
#include "hostport/station_ports.h"

namespace rqvel {

// A MACRO line may open files this many levels deep; a deeper one is refused with a box,
// so a macro that runs itself ends instead of exhausting the stack.
inline constexpr int kMaxMacroNesting = 16;

// RADCMD sends at most this many characters.
inline constexpr std::size_t kMaxRadCmdText = 79;

using SleepMs = std::function<void(int milliseconds)>;

struct MmiEnvironment {
  StationSettings& settings;
  StationConsole& console;
  StationPorts& ports;
  std::filesystem::path stationDir;
  SleepMs sleepMs;  // DELAY; a real sleep when empty
};

class MmiInterpreter {
 public:
  explicit MmiInterpreter(MmiEnvironment env);

  // Runs one line (with or without its line end); the line is cut in place. Errors are
  // reported in a box that blocks this thread until closed.
  void ExecuteMmiLine(std::string& line);
  void ExecuteMmiLine(std::string_view line);
  // Runs each line of a text file in order; a wrong line does not stop the file. A file that
  // cannot be opened shows "FILE NOT FOUND" with its path.
  void runCommandFile(const std::filesystem::path& path);

 private:
  enum class MmiError { None, Syntax, NotEnoughParameters, Ambiguous, TooManyParameters, NestingTooDeep };
  struct LineResult {
    MmiError error = MmiError::None;
    std::string word;
  };

  void executeLine(std::string& line, int depth);
  void runFile(const std::filesystem::path& path, int depth);
  void report(const LineResult& result);

  LineResult enableOrDisable(bool enable, const std::vector<std::string_view>& words);
  LineResult macro(const std::vector<std::string_view>& words, int depth);
  LineResult radCmd(const std::vector<std::string_view>& words);
  LineResult hexRadCmd(const std::vector<std::string_view>& words);
  LineResult delay(const std::vector<std::string_view>& words);

  MmiEnvironment env_;
};

}  // namespace rqvel

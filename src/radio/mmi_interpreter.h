// The MMI command interpreter: one line at a time, from the operator's command box, command
// files, macro files, the radio-interface macros and the remote host. It keeps no state
// between lines, so it may run on several threads at once and re-enter itself through MACRO.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "common/station_console.h"
#include "common/station_settings.h"
#include "hostport/station_ports.h"
#include "macro_path.h"

namespace rqvel {

// A MACRO line may open files this many levels deep. A deeper one stops the whole run (the
// line given to the interpreter and every file it opened) with one box, so macros that run
// themselves end instead of exhausting the stack or the operator's patience.
inline constexpr int kMaxMacroNesting = 16;

// Lines read from command and macro files in one run; the next one stops the run with one
// box, so macros that call each other several times over cannot run for hours.
inline constexpr int kMaxMmiFileLinesPerRun = 10000;

// Characters of one command-file line, its line end not counted. A longer line is refused
// whole: running its tail as a line of its own would let the end of a comment run.
inline constexpr std::size_t kMaxMmiFileLine = 999;

// RADCMD sends at most this many characters.
inline constexpr std::size_t kMaxRadCmdText = 79;

using SleepMs = std::function<void(int milliseconds)>;

struct MmiEnvironment {
  StationSettings& settings;
  StationConsole& console;
  StationPorts& ports;
  std::filesystem::path stationDir;
  SleepMs sleepMs;  // DELAY; a real sleep when empty
  // Told of every raw command RADCMD and HEXRADCMD wrote to the CAT port, so that a raw PTT-on
  // does not key the radio with nothing to unkey it.
  std::function<void(std::string_view bytes)> rawCatSent = {};
};

class MmiInterpreter {
 public:
  explicit MmiInterpreter(MmiEnvironment env);

  // Runs one line of the operator or the station's own files (with or without its line end);
  // the line is cut in place. Errors are reported in a box that blocks this thread until closed.
  void ExecuteMmiLine(std::string& line);
  void ExecuteMmiLine(std::string_view line);
  // Runs one line that came from the remote host: as ExecuteMmiLine, except that MACRO refuses
  // absolute paths and ".." in the name, and its boxes do not wait to be closed. The macro
  // files it runs are the station's own and run as such.
  void ExecuteHostMmiLine(std::string_view line);
  // Runs each line of a text file in order; a wrong or too long line does not stop the file.
  // A file that cannot be opened shows "FILE NOT FOUND" with its path.
  void runCommandFile(const std::filesystem::path& path);

 private:
  enum class MmiError {
    None,
    Syntax,
    NotEnoughParameters,
    Ambiguous,
    TooManyParameters,
    NestingTooDeep,
    TooManyLines,
    LineTooLong,
    PathNotAllowed,
  };
  struct LineResult {
    MmiError error = MmiError::None;
    std::string word;
  };
  // One call from outside and every file it opens; lives on the caller's stack.
  struct Run {
    int depth = 0;
    int fileLines = 0;
    bool stopped = false;
    // A host's line: its boxes must not hold the host's port until an operator closes them.
    bool fromHost = false;
  };

  void executeLine(std::string& line, MmiLineSource source, Run& run);
  void runFile(const std::filesystem::path& shown, const std::filesystem::path& open, Run& run);
  void report(const LineResult& result, const Run& run);
  void box(const Run& run, std::string_view text, std::string_view caption);

  LineResult enableOrDisable(bool enable, const std::vector<std::string_view>& words);
  LineResult macro(const std::vector<std::string_view>& words, MmiLineSource source, Run& run);
  LineResult radCmd(const std::vector<std::string_view>& words);
  LineResult hexRadCmd(const std::vector<std::string_view>& words);
  LineResult delay(const std::vector<std::string_view>& words);

  MmiEnvironment env_;
};

}  // namespace rqvel

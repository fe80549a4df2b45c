// Argument parsing shared by the rqvel-modem commands: one wording for usage errors, one exit
// status table, and one reading of options, numbers, modes, framings and carriers across tx,
// rx and channel.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/sound_file_reader.h"
#include "modem/mode_table.h"
#include "modem/modem_types.h"

namespace rqvel::cli {

// Exit statuses of every command.
enum ExitStatus : int {
  kExitOk = 0,
  kExitNoMessage = 1,
  kExitUsage = 2,
  kExitOutputFailed = 3,
  kExitCutShort = 4,
};

constexpr const char* kExitStatusHelp =
    "Exit status (the same for tx, rx and channel):\n"
    "  0  done: tx and channel wrote OUT; rx wrote every message it found, all complete\n"
    "  1  rx found no message (an existing OUT_FILE is left as it was)\n"
    "  2  bad usage, or the input could not be read or used\n"
    "  3  the output could not be written (an existing OUT is left as it was)\n"
    "  4  rx: a message was cut short (the signal was lost, or the recording ended, before\n"
    "     its end); what arrived is written and marked\n";

#ifndef RQVEL_VERSION
#define RQVEL_VERSION "unknown"
#endif
constexpr const char* kVersion = RQVEL_VERSION;

inline void printVersion() { std::printf("rqvel-modem %s\n", kVersion); }

// Prints "rqvel-modem COMMAND: message" with a pointer to --help; returns exit status 2.
inline int usageError(const char* command, const std::string& message) {
  std::fprintf(stderr, "rqvel-modem %s: %s\n(see rqvel-modem %s --help)\n", command, message.c_str(), command);
  return kExitUsage;
}

// Walks a command's options, with their values given as "--name VALUE" or "--name=VALUE",
// and collects the operands between them. "--" ends the options. argv[0] is the command.
class ArgReader {
 public:
  ArgReader(int argc, char** argv) : argc_(argc), argv_(argv) {}

  // Moves to the next option; false when none is left.
  bool nextOption() {
    while (++at_ < argc_) {
      std::string_view a = argv_[at_];
      if (!optionsEnded_ && a == "--") {
        optionsEnded_ = true;
        continue;
      }
      // Operands: anything after "--", a lone "-", or not starting with '-'.
      if (optionsEnded_ || a.size() < 2 || a[0] != '-') {
        operands_.emplace_back(a);
        continue;
      }
      attached_.reset();
      const size_t eq = a.find('=');
      if (a.starts_with("--") && eq != std::string_view::npos) {
        attached_ = std::string(a.substr(eq + 1));
        a = a.substr(0, eq);
      }
      option_ = a;
      return true;
    }
    return false;
  }
  // The option's name, without its "=VALUE".
  const std::string& option() const { return option_; }
  bool hasAttachedValue() const { return attached_.has_value(); }
  // The option's value, attached or the next argument; false when there is none.
  bool takeValue(std::string& value) {
    if (attached_) {
      value = *attached_;
      return true;
    }
    if (at_ + 1 >= argc_) return false;
    value = argv_[++at_];
    return true;
  }
  const std::vector<std::string>& operands() const { return operands_; }

 private:
  int argc_;
  char** argv_;
  int at_ = 0;
  bool optionsEnded_ = false;
  std::string option_;
  std::optional<std::string> attached_;
  std::vector<std::string> operands_;
};

// The options every command has, --help (-h) and --version: returns the exit status when the
// current option is one of them (after printing), -1 otherwise.
inline int commonOption(const ArgReader& args, const char* command, void (*printHelp)()) {
  const std::string& a = args.option();
  if (a != "--help" && a != "-h" && a != "--version") return -1;
  if (args.hasAttachedValue()) return usageError(command, a + " takes no value");
  if (a == "--version") printVersion();
  else printHelp();
  return kExitOk;
}

inline std::string upperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// A whole decimal int, nothing before or after it.
inline bool parseInt(const std::string& text, int& value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || errno == ERANGE || v < -2147483647L || v > 2147483647L) return false;
  value = static_cast<int>(v);
  return true;
}

// A finite number, nothing before or after it.
inline bool parseNumber(const std::string& text, double& value) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end || errno == ERANGE || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// A data mode by its short code, in any case: "600L", "600l".
inline bool parseDataMode(const std::string& text, DataRateMode& mode) {
  const DataRateMode m = modeFromCode(upperCase(text).c_str());
  if (!isDataMode(m)) return false;
  mode = m;
  return true;
}

// The framings that send data, in any case: SYNC_NOE, SYNC_EOM, ASYNC_EOM.
inline bool parseFraming(const std::string& text, FramingMode& framing) {
  const std::string t = upperCase(text);
  if (t == "SYNC_NOE") framing = SYNC_NOE;
  else if (t == "SYNC_EOM") framing = SYNC_EOM;
  else if (t == "ASYNC_EOM") framing = ASYNC_EOM;
  else return false;
  return true;
}

inline const char* framingName(FramingMode framing) {
  return framing == SYNC_NOE ? "SYNC_NOE" : framing == SYNC_EOM ? "SYNC_EOM" : "ASYNC_EOM";
}

// Which channel of a stereo file is used: left, right or mix, in any case.
inline bool parseChannelSelect(const std::string& text, ChannelSelect& select) {
  const std::string t = upperCase(text);
  if (t == "MIX") select = ChannelSelect::Mix;
  else if (t == "LEFT") select = ChannelSelect::Left;
  else if (t == "RIGHT") select = ChannelSelect::Right;
  else return false;
  return true;
}

// One of the three audio carriers, 1800, 1650 or 1500 Hz.
inline bool parseCarrier(const std::string& text, int& hz) {
  int v = 0;
  if (!parseInt(text, v) || (v != 1800 && v != 1650 && v != 1500)) return false;
  hz = v;
  return true;
}

}  // namespace rqvel::cli

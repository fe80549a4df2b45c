#include "mmi_interpreter.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "mmi_words.h"

namespace rqvel {
namespace {

// A range test, so the line end codes must stay consecutive from kMmiLf1 to kMmiLfCr. A code added
// in between without a case in lineEndOf would send no line end.
bool isLineEndCode(int code) { return code >= kMmiLf1 && code <= kMmiLfCr; }

std::string_view lineEndOf(int code) {
  switch (code) {
    case kMmiLf1: return "\n";
    case kMmiCr1: return "\r";
    case kMmiLf2: return "\n\n";
    case kMmiCr2: return "\r\r";
    case kMmiLfCr: return "\n\r";
    default: return "";
  }
}

enum class FileLine { End, Fits, TooLong };

// Reads the next line of a text file with its line end. CR LF pairs written by Windows editors
// arrive as LF, as text-mode reading delivered them. A line longer than kMaxMmiFileLine is
// read to its end but kept only in part.
FileLine readLine(std::FILE* file, std::string& line) {
  line.clear();
  // Counts characters even after line stops growing, so an overlong line is noticed without being
  // held in memory. The line end is not counted.
  std::size_t length = 0;
  bool any = false;
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    any = true;
    if (c == '\r') {
      // Looks one character ahead: CR LF becomes LF, while a lone CR is kept as an ordinary
      // character and the one after it goes back to the stream.
      const int next = std::fgetc(file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file);
      }
    }
    if (c == '\n') {
      line += '\n';
      break;
    }
    if (++length <= kMaxMmiFileLine) line += static_cast<char>(c);
  }
  // End of file counts as the end only if nothing was read, so a last line without a line end is
  // still delivered.
  if (!any) return FileLine::End;
  return length > kMaxMmiFileLine ? FileLine::TooLong : FileLine::Fits;
}

// One hexadecimal byte: one or more hex digits, optionally after "0x", of value 0 to FF.
bool parseHexByte(std::string_view word, char& byte) {
  // The length test keeps a bare 0x from being cut to nothing. 0x1F and 1F both give 31, 00FF
  // gives 255, and 100 is 256 and refused.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word.remove_prefix(2);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, 16);
  if (word.empty() || error != std::errc() || end != word.data() + word.size() || value > 0xFF) return false;
  byte = static_cast<char>(value);
  return true;
}

}  // namespace

MmiInterpreter::MmiInterpreter(MmiEnvironment env) : env_(std::move(env)) {}

void MmiInterpreter::ExecuteMmiLine(std::string& line) {
  Run run;
  executeLine(line, MmiLineSource::Station, run);
}

void MmiInterpreter::ExecuteMmiLine(std::string_view line) {
  std::string copy(line);
  ExecuteMmiLine(copy);
}

void MmiInterpreter::ExecuteHostMmiLine(std::string_view line) {
  std::string copy(line);
  Run run;
  // Marks the whole run, nested macros included, so that box shows notices instead of message
  // boxes.
  run.fromHost = true;
  executeLine(copy, MmiLineSource::Host, run);
}

void MmiInterpreter::runCommandFile(const std::filesystem::path& path) {
  Run run;
  runFile(path, path, run);
}

void MmiInterpreter::runFile(const std::filesystem::path& shown, const std::filesystem::path& open, Run& run) {
  std::FILE* file = std::fopen(open.c_str(), "rb");
  if (!file) {
    box(run, shown.string(), "FILE NOT FOUND");
    return;
  }
  std::string line;
  FileLine got;
  // stopped is tested before reading, so a stop set in a nested macro ends the files around it in
  // turn.
  while (!run.stopped && (got = readLine(file, line)) != FileLine::End) {
    // The count spans all files of the run. The nesting limit alone would let a macro that calls
    // itself twice double its lines at each level.
    if (++run.fileLines > kMaxMmiFileLinesPerRun) {
      report({MmiError::TooManyLines, {}}, run);
      run.stopped = true;
    } else if (got == FileLine::TooLong) {
      report({MmiError::LineTooLong, {}}, run);
    } else {
      // Lines from a file run as the station's even when the host started the macro, so a MACRO
      // line among them follows the station's path rules.
      executeLine(line, MmiLineSource::Station, run);
    }
  }
  std::fclose(file);
}

void MmiInterpreter::executeLine(std::string& line, MmiLineSource source, Run& run) {
  // Only a # in the first position marks a comment line.
  if (!line.empty() && line[0] == '#') return;
  const std::vector<std::string_view> words = cutMmiWords(line);
  if (words.empty()) return;
  LineResult result;
  const int code = FindMmiCommand(words[0]);
  switch (code) {
    case kMmiAmbiguous:
      result = {MmiError::Ambiguous, std::string(words[0])};
      break;
    case kMmiHelp:
      if (words.size() == 1) {
        box(run, "There is not help facility at this time.", "MMI HELP");
      }
      break;
    case kMmiEnable:
    case kMmiDisable:
      result = enableOrDisable(code == kMmiEnable, words);
      break;
    case kMmiMacro:
      result = macro(words, source, run);
      break;
    case kMmiRadCmd:
      result = radCmd(words);
      break;
    case kMmiHexRadCmd:
      result = hexRadCmd(words);
      break;
    case kMmiDelay:
      result = delay(words);
      break;
    default:
      result = {MmiError::Syntax, std::string(words[0])};
      break;
  }
  // The lines of a nested macro have reported their own errors by now; result holds only what was
  // wrong with this line.
  report(result, run);
}

void MmiInterpreter::box(const Run& run, std::string_view text, std::string_view caption) {
  if (run.fromHost) env_.console.showNotice(text, caption, MessageBoxKind::Plain);
  else env_.console.messageBox(text, caption, MessageBoxKind::Plain);
}

void MmiInterpreter::report(const LineResult& result, const Run& run) {
  switch (result.error) {
    case MmiError::None:
      return;
    case MmiError::Syntax:
      box(run, result.word, "SYNTAX ERROR");
      return;
    case MmiError::NotEnoughParameters:
      box(run, "Not Enough Parameters", "ERROR");
      return;
    case MmiError::Ambiguous:
      box(run, "Ambiguous Command", "ERROR");
      return;
    case MmiError::TooManyParameters:
      box(run, "Too Many Parameters", "ERROR");
      return;
    case MmiError::NestingTooDeep:
      box(run, "MACRO Nesting Too Deep", "ERROR");
      return;
    case MmiError::TooManyLines:
      box(run, "MACRO Too Many Lines", "ERROR");
      return;
    case MmiError::LineTooLong:
      box(run, "Line Too Long", "ERROR");
      return;
    case MmiError::PathNotAllowed:
      box(run, "MACRO Path Not Allowed", "ERROR");
      return;
  }
}

MmiInterpreter::LineResult MmiInterpreter::enableOrDisable(bool enable, const std::vector<std::string_view>& words) {
  if (words.size() < 2) return {MmiError::NotEnoughParameters, {}};
  const int code = FindMmiCommand(words[1]);
  if (code == kMmiAmbiguous) return {MmiError::Ambiguous, std::string(words[1])};
  // Accepted without any effect, where an unknown word would be a syntax error.
  if (code == kMmiTraceMmiRadio) return {};
  if (code != kMmiStatus) return {MmiError::Syntax, std::string(words[1])};
  // Ignored without a message, and with the setting unchanged, while the data port is open or
  // there is no main window.
  if (env_.ports.dataPortOpen() || !env_.console.mainWindowExists()) return {};
  env_.settings.eventPaneShown = enable ? 1 : 0;
  if (enable) {
    env_.console.setPaneVisible(PaneId::Ruler, false);
    env_.console.setPaneVisible(PaneId::Transmit, false);
    env_.console.setPaneVisible(PaneId::Event, true);
  } else {
    env_.console.setPaneVisible(PaneId::Event, false);
    env_.console.setPaneVisible(PaneId::Transmit, true);
    env_.console.setPaneVisible(PaneId::Ruler, true);
  }
  return {};
}

MmiInterpreter::LineResult MmiInterpreter::macro(const std::vector<std::string_view>& words, MmiLineSource source,
                                                 Run& run) {
  if (words.size() < 2) return {MmiError::NotEnoughParameters, {}};
  if (words.size() > 2) return {MmiError::TooManyParameters, {}};
  // depth is the number of macros already running. Going too deep stops the whole run, so a macro
  // that calls itself gives one box and not one per level.
  if (run.depth >= kMaxMacroNesting) {
    run.stopped = true;
    return {MmiError::NestingTooDeep, {}};
  }
  const MacroFile file = resolveMacroFile(env_.stationDir, words[1], source);
  if (!file.allowed) return {MmiError::PathNotAllowed, {}};
  ++run.depth;
  runFile(file.shown, file.open, run);
  --run.depth;
  return {};
}

MmiInterpreter::LineResult MmiInterpreter::radCmd(const std::vector<std::string_view>& words) {
  if (words.size() < 2) return {MmiError::NotEnoughParameters, {}};
  if (words.size() > 5) return {MmiError::TooManyParameters, {}};
  std::size_t joined = words.size();
  std::string_view lineEnd;
  if (words.size() > 2) {
    const int code = FindMmiCommand(words.back());
    if (isLineEndCode(code)) {
      lineEnd = lineEndOf(code);
      --joined;
    }
  }
  std::string text;
  for (std::size_t i = 1; i < joined; ++i) {
    if (i > 1) text += ' ';
    text += words[i];
  }
  text += lineEnd;
  if (text.size() > kMaxRadCmdText) return {MmiError::TooManyParameters, {}};
  if (!text.empty() && env_.ports.writeCat(text) && env_.rawCatSent) env_.rawCatSent(text);
  return {};
}

MmiInterpreter::LineResult MmiInterpreter::hexRadCmd(const std::vector<std::string_view>& words) {
  if (words.size() < 2) return {MmiError::NotEnoughParameters, {}};
  if (words.size() > 31) return {MmiError::TooManyParameters, {}};
  // Every byte given is sent, zero bytes included: CAT commands may contain them. A word that
  // is no byte stops the whole line, so a typing error never sends part of a command.
  std::string bytes;
  for (std::size_t i = 1; i < words.size(); ++i) {
    char byte;
    if (!parseHexByte(words[i], byte)) return {MmiError::Syntax, std::string(words[i])};
    bytes += byte;
  }
  if (env_.ports.writeCat(bytes) && env_.rawCatSent) env_.rawCatSent(bytes);
  return {};
}

MmiInterpreter::LineResult MmiInterpreter::delay(const std::vector<std::string_view>& words) {
  if (words.size() < 2) return {MmiError::NotEnoughParameters, {}};
  if (words.size() > 2) return {MmiError::TooManyParameters, {}};
  // Anything that is not a number reads as 0 and waits the shortest time.
  const long requested = std::strtol(std::string(words[1]).c_str(), nullptr, 10);
  // 5 becomes 10 and 5000 becomes 1000, so one line asks for a second at most.
  const int ms = static_cast<int>(std::clamp<long>(requested, 10, 1000));
  if (env_.sleepMs) {
    env_.sleepMs(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  return {};
}

}  // namespace rqvel

#include "mmi_interpreter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "mmi_words.h"

namespace rqvel {
namespace {

constexpr std::size_t kMaxFileLinePiece = 999;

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

// Reads the next piece of a text file the way a line reader with a 1000-byte buffer does:
// up to 999 characters, ending after a line end when one comes first. CR LF pairs written by
// Windows editors arrive as LF, as text-mode reading delivered them.
bool readPiece(std::FILE* file, std::string& piece) {
  piece.clear();
  int c;
  while (piece.size() < kMaxFileLinePiece && (c = std::fgetc(file)) != EOF) {
    if (c == '\r') {
      const int next = std::fgetc(file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file);
      }
    }
    piece += static_cast<char>(c);
    if (c == '\n') break;
  }
  return !piece.empty();
}

}  // namespace

MmiInterpreter::MmiInterpreter(MmiEnvironment env) : env_(std::move(env)) {}

void MmiInterpreter::ExecuteMmiLine(std::string& line) { executeLine(line, 0); }

void MmiInterpreter::ExecuteMmiLine(std::string_view line) {
  std::string copy(line);
  executeLine(copy, 0);
}

void MmiInterpreter::runCommandFile(const std::filesystem::path& path) { runFile(path, 0); }

void MmiInterpreter::runFile(const std::filesystem::path& path, int depth) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    env_.console.messageBox(path.string(), "FILE NOT FOUND", MessageBoxKind::Plain);
    return;
  }
  std::string piece;
  while (readPiece(file, piece)) executeLine(piece, depth);
  std::fclose(file);
}

void MmiInterpreter::executeLine(std::string& line, int depth) {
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
        env_.console.messageBox("There is not help facility at this time.", "MMI HELP", MessageBoxKind::Plain);
      }
      break;
    case kMmiEnable:
    case kMmiDisable:
      result = enableOrDisable(code == kMmiEnable, words);
      break;
    case kMmiMacro:
      result = macro(words, depth);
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
  report(result);
}

void MmiInterpreter::report(const LineResult& result) {
  switch (result.error) {
    case MmiError::None:
      return;
    case MmiError::Syntax:
      env_.console.messageBox(result.word, "SYNTAX ERROR", MessageBoxKind::Plain);
      return;
    case MmiError::NotEnoughParameters:
      env_.console.messageBox("Not Enough Parameters", "ERROR", MessageBoxKind::Plain);
      return;
    case MmiError::Ambiguous:
      env_.console.messageBox("Ambiguous Command", "ERROR", MessageBoxKind::Plain);
      return;
    case MmiError::TooManyParameters:
      env_.console.messageBox("Too Many Parameters", "ERROR", MessageBoxKind::Plain);
      return;
    case MmiError::NestingTooDeep:
      env_.console.messageBox("MACRO Nesting Too Deep", "ERROR", MessageBoxKind::Plain);
      return;
  }
}

MmiInterpreter::LineResult MmiInterpreter::enableOrDisable(bool enable, const std::vector<std::string_view>& words) {
  if (words.size() < 2) return {MmiError::NotEnoughParameters, {}};
  const int code = FindMmiCommand(words[1]);
  if (code == kMmiAmbiguous) return {MmiError::Ambiguous, std::string(words[1])};
  if (code == kMmiTraceMmiRadio) return {};
  if (code != kMmiStatus) return {MmiError::Syntax, std::string(words[1])};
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

MmiInterpreter::LineResult MmiInterpreter::macro(const std::vector<std::string_view>& words, int depth) {
  if (words.size() < 2) return {MmiError::NotEnoughParameters, {}};
  if (words.size() > 2) return {MmiError::TooManyParameters, {}};
  if (depth >= kMaxMacroNesting) return {MmiError::NestingTooDeep, {}};
  runFile(env_.stationDir / "MACRO" / (std::string(words[1]) + ".MAC"), depth + 1);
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
  if (!text.empty()) env_.ports.writeCat(text);
  return {};
}

MmiInterpreter::LineResult MmiInterpreter::hexRadCmd(const std::vector<std::string_view>& words) {
  if (words.size() < 2) return {MmiError::NotEnoughParameters, {}};
  if (words.size() > 31) return {MmiError::TooManyParameters, {}};
  // Every byte given is sent, zero bytes included: CAT commands may contain them.
  std::string bytes;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string word(words[i]);
    const long value = std::strtol(word.c_str(), nullptr, 16);
    bytes += static_cast<char>(static_cast<unsigned long>(value) & 0xFF);
  }
  env_.ports.writeCat(bytes);
  return {};
}

MmiInterpreter::LineResult MmiInterpreter::delay(const std::vector<std::string_view>& words) {
  if (words.size() < 2) return {MmiError::NotEnoughParameters, {}};
  if (words.size() > 2) return {MmiError::TooManyParameters, {}};
  // Anything that is not a number reads as 0 and waits the shortest time.
  const long requested = std::strtol(std::string(words[1]).c_str(), nullptr, 10);
  const int ms = static_cast<int>(std::clamp<long>(requested, 10, 1000));
  if (env_.sleepMs) {
    env_.sleepMs(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  return {};
}

}  // namespace rqvel

#include "mmi_words.h"

#include <cctype>

namespace rqvel {
namespace {

// Scanned in this order; "END" closes the table and is never found itself.
constexpr MmiWord kMmiTable[] = {
    {"AMBIGUOUS", kMmiAmbiguous}, {"HELP", kMmiHelp},       {"ENABLE", kMmiEnable},
    {"DISABLE", kMmiDisable},     {"TRACEMMIRADIO", kMmiTraceMmiRadio},
    {"STATUS", kMmiStatus},       {"MACRO", kMmiMacro},     {"RADCMD", kMmiRadCmd},
    {"HEXRADCMD", kMmiHexRadCmd}, {"DELAY", kMmiDelay},     {"CR1", kMmiCr1},
    {"CR2", kMmiCr2},             {"LFCR", kMmiLfCr},       {"LF1", kMmiLf1},
    {"LF2", kMmiLf2},
};

bool isMmiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The cast to unsigned char matters: std::toupper is undefined for the negative values a signed
// char may hold.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

std::span<const MmiWord> mmiWords() { return kMmiTable; }

int FindMmiCommand(std::string_view word) {
  int found = kMmiNotFound;
  int matches = 0;
  for (const MmiWord& entry : kMmiTable) {
    if (entry.name.substr(0, word.size()) == word && word.size() <= entry.name.size()) {
      found = entry.code;
      ++matches;
    }
  }
  return matches > 1 ? kMmiAmbiguous : found;
}

std::vector<std::string_view> cutMmiWords(std::string& line, std::size_t maxWords) {
  enum class State { Between, Plain, Quoted, AfterQuote };
  std::vector<std::string_view> words;
  State state = State::Between;
  std::size_t start = 0;
  const std::size_t length = line.size();
  auto endWord = [&](std::size_t at) {
    words.emplace_back(line.data() + start, at - start);
    line[at] = '\0';
  };
  for (std::size_t i = 0; i < length; ++i) {
    const char c = line[i];
    switch (state) {
      case State::Between:
        if (isMmiSpace(c)) break;
        if (words.size() == maxWords) return words;
        if (c == '"') {
          line[i] = '\0';
          start = i + 1;
          // A quote right after the opening one is therefore content: three quotes in a row give a
          // word holding one quote. An opening quote at the line end gives an empty word.
          ++i;  // the first quoted character is taken without a look
          state = State::Quoted;
        } else {
          line[i] = upper(c);
          start = i;
          state = State::Plain;
        }
        break;
      case State::Plain:
        if (isMmiSpace(c)) {
          endWord(i);
          state = State::Between;
        } else {
          line[i] = upper(c);
        }
        break;
      case State::Quoted:
        if (c == '"') {
          endWord(i);
          state = State::AfterQuote;
        }
        break;
      case State::AfterQuote:
        // Characters glued to a closing quote belong to no word.
        if (isMmiSpace(c)) {
          line[i] = '\0';
          state = State::Between;
        } else {
          line[i] = upper(c);
        }
        break;
    }
  }
  // The line end closes a plain word, and also a quoted one whose closing quote is absent.
  if (state == State::Plain || state == State::Quoted) {
    words.emplace_back(line.data() + start, length - start);
  }
  return words;
}

}  // namespace rqvel

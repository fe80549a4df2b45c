// Word cutting and command lookup of the MMI command language.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rqvel {

// Codes of the command table. kMmiAmbiguous also means "more than one entry matched",
// kMmiNotFound also "no entry matched".
enum MmiCode : int {
  kMmiAmbiguous = 0,
  kMmiHelp = 1,
  kMmiEnable = 2,
  kMmiDisable = 3,
  kMmiLf1 = 4,
  kMmiCr1 = 5,
  kMmiLf2 = 6,
  kMmiCr2 = 7,
  kMmiLfCr = 8,
  kMmiTraceMmiRadio = 9,
  kMmiMacro = 10,
  kMmiRadCmd = 11,
  kMmiHexRadCmd = 12,
  kMmiDelay = 13,
  kMmiNotFound = 14,
  kMmiStatus = 15,
};

inline constexpr std::size_t kMaxMmiWords = 50;

struct MmiWord {
  std::string_view name;
  int code;
};
// The command table in lookup order, without its closing "END".
std::span<const MmiWord> mmiWords();

// The code of the only entry whose name begins with the whole word (case-sensitive),
// kMmiAmbiguous when several do, kMmiNotFound when none does.
int FindMmiCommand(std::string_view word);

// Cuts the line in place: plain words are upper-cased, a double quote starts a word kept as
// written (spaces included) up to the next double quote, and word ends become NUL bytes.
// The views point into `line`. At most kMaxMmiWords words are taken; the rest of a longer
// line is left uncut.
std::vector<std::string_view> cutMmiWords(std::string& line, std::size_t maxWords = kMaxMmiWords);

}  // namespace rqvel

// The radio models the station can drive: code (stored in radioModel), selector text,
// whether the "RIG" selector offers it, and the CAT port parameters stored when it is chosen.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace rqvel {

struct RadioModel {
  int code;
  std::string_view text;
  bool offered;
  int baud;
  int dataBits;
  char parity;
  int stopBits;
  int handshake;  // 0 none, 1 XON/XOFF, 2 RTS/CTS
};

std::span<const RadioModel> radioModelTable();
const RadioModel* findRadioModel(int code);
// Exact, case-sensitive comparison with the selector text.
const RadioModel* findRadioModelByText(std::string_view text);
// The texts of the "RIG" selector, in the order it lists them.
std::span<const std::string_view> offeredRadioModelTexts();
// The text the selector shows for a stored code; codes without a model show as "ICOM".
std::string_view radioModelShownText(int code);

// "8N1", "8N2", "8O1", "8O2", "7E1", "7E2", "7O1", "7O2"; empty for any other combination.
std::string catFramingText(int dataBits, char parity, int stopBits);

enum PttMethod : int { kPttCatOnly = 0, kPttRs232 = 1, kPttCatAndRs232 = 2, kPttExternal = 3, kPttHamlib = 4 };

// The radio model whose radio is reached through Hamlib (see hamlib_radio.h) instead of the
// built-in commands.
inline constexpr int kHamlibModelCode = 66;

// Selector texts of the PTT methods; values other than 0..2 and 4 show as "EXTERNAL".
std::string_view pttMethodText(int method);
// -1 for a text that names no method.
int pttMethodFromText(std::string_view text);

}  // namespace rqvel

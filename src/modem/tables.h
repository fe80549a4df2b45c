// Constant tables of the waveform, computed once when a ModemCore is built and shared
// read-only by its transmitter and receiver.
#pragma once

#include <array>
#include <cstdint>

#include "modem_types.h"

namespace rqvel {

// 8-PSK point of channel symbol k; the diagonal components are 0.707, not 1/sqrt(2).
extern const std::array<Complex, 8> kConstellation;

extern const std::array<int, 8> kGrayTribit;   // 2400, 4800 bit/s
extern const std::array<int, 4> kGrayDibit;    // 75, 1200 bit/s
extern const std::array<int, 4> kDibitToQpsk;  // 1200 bit/s
extern const std::array<int, 2> kBitToBpsk;    // 150..600 bit/s

// 8-tribit unit that repeats four times in each 32-tribit preamble channel symbol.
extern const std::array<std::array<int, 8>, 8> kChannelSymbolUnits;
// 32-tribit scrambling sequence laid over every preamble channel symbol.
extern const std::array<int, 32> kPreambleScrambling;
// 75 bit/s Walsh patterns as the 4-tribit unit that repeats (normal) and as the 8-tribit
// unit that repeats (exceptional, used by the last group of each interleaver block).
extern const std::array<std::array<int, 4>, 4> kWalshNormalUnit;
extern const std::array<std::array<int, 8>, 4> kWalshExceptionalUnit;

// Modulator pulse filter; a symbol meets h[28..31] first and h[0..3] seven symbols later.
extern const std::array<float, 32> kPulseFilter;

// Per-sample carrier phase step for a carrier in Hz (1800, 1650, 1500; anything else: 1800).
float carrierPhaseStep(int carrierHz);

// Output pair (A, B) of the rate 1/2, K=7 code (133, 171 octal) for the 7-bit state after the
// newest input has been shifted into bit 6.
struct EncoderOutput {
  uint8_t a, b;
};

constexpr int kPreambleCommonSymbols = 288;
constexpr int kPreambleModeSymbols = 64;   // D1 then D2
constexpr int kPreambleCountSymbols = 96;  // C1 C2 C3
constexpr int kPreambleFinalSymbols = 32;
constexpr int kPreambleCounts = 24;
constexpr int kDataScramblerLength = 160;

struct ModemTables {
  ModemTables();

  // Preamble segments, as tribits and as 8-PSK points.
  std::array<uint8_t, kPreambleCommonSymbols> commonTribits;
  std::array<std::array<uint8_t, kPreambleModeSymbols>, kModeCount> modeTribits;
  std::array<std::array<uint8_t, kPreambleCountSymbols>, kPreambleCounts> countTribits;
  std::array<uint8_t, kPreambleFinalSymbols> finalTribits;
  std::array<Complex, kPreambleCommonSymbols> common;
  std::array<std::array<Complex, kPreambleModeSymbols>, kModeCount> modeSymbols;
  std::array<std::array<Complex, kPreambleCountSymbols>, kPreambleCounts> countSymbols;
  std::array<Complex, kPreambleFinalSymbols> finalPart;

  // Data scrambler: 160 tribits and the same values as 8-PSK points.
  std::array<uint8_t, kDataScramblerLength> scramblerTribits;
  std::array<Complex, kDataScramblerLength> scrambler;

  // 75 bit/s references, unscrambled, 32 symbols each.
  std::array<std::array<Complex, 32>, 4> walshNormal;
  std::array<std::array<Complex, 32>, 4> walshExceptional;

  std::array<EncoderOutput, 128> encoder;
};

// Tribits of one 32-tribit preamble channel symbol, preamble scrambling included.
std::array<uint8_t, 32> preambleChannelSymbol(int channelSymbol);
// The count field's three channel symbols for count c (0..23).
std::array<int, 3> countChannelSymbols(int count);

}  // namespace rqvel

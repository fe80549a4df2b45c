/*
 * Holds the waveform's fixed tables and derives the longer sequences from them once, in the
 * ModemTables constructor. Symbols are numbers 0..7, each step an eighth of a turn, so scrambling
 * is addition modulo 8 and kConstellation turns the result into a point. The constructor stores
 * the preamble segments as tribits and as points, then runs the data scrambler register, repeats
 * the Walsh units to 32 symbols and tabulates the encoder outputs.
 */
#include "tables.h"

#include "mode_table.h"

namespace rqvel {

const std::array<Complex, 8> kConstellation = {
    Complex(1.0f, 0.0f),     Complex(0.707f, 0.707f),   Complex(0.0f, 1.0f),
    Complex(-0.707f, 0.707f), Complex(-1.0f, 0.0f),     Complex(-0.707f, -0.707f),
    Complex(0.0f, -1.0f),    Complex(0.707f, -0.707f),
};

// Indexed by 4x + 2y + z: bits 1,1,0 are index 6 and give symbol 4. Neighbouring symbols differ in
// one bit, so a slip to the next phase costs a single bit error.
const std::array<int, 8> kGrayTribit = {0, 1, 3, 2, 7, 6, 4, 5};
const std::array<int, 4> kGrayDibit = {0, 1, 3, 2};
const std::array<int, 4> kDibitToQpsk = {0, 2, 4, 6};
const std::array<int, 2> kBitToBpsk = {0, 4};

const std::array<std::array<int, 8>, 8> kChannelSymbolUnits = {{
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 4, 0, 4, 0, 4, 0, 4},
    {0, 0, 4, 4, 0, 0, 4, 4},
    {0, 4, 4, 0, 0, 4, 4, 0},
    {0, 0, 0, 0, 4, 4, 4, 4},
    {0, 4, 0, 4, 4, 0, 4, 0},
    {0, 0, 4, 4, 4, 4, 0, 0},
    {0, 4, 4, 0, 4, 0, 0, 4},
}};

const std::array<int, 32> kPreambleScrambling = {7, 4, 3, 0, 5, 1, 5, 0, 2, 2, 1, 1, 5, 7, 4, 3,
                                                 5, 0, 2, 6, 2, 1, 6, 2, 0, 0, 5, 0, 5, 2, 6, 6};

const std::array<std::array<int, 4>, 4> kWalshNormalUnit = {{
    {0, 0, 0, 0},
    {0, 4, 0, 4},
    {0, 0, 4, 4},
    {0, 4, 4, 0},
}};
// Each row is a normal unit followed by its inverse, which makes it orthogonal to the normal
// patterns over 8 symbols.
const std::array<std::array<int, 8>, 4> kWalshExceptionalUnit = {{
    {0, 0, 0, 0, 4, 4, 4, 4},
    {0, 4, 0, 4, 4, 0, 4, 0},
    {0, 0, 4, 4, 4, 4, 0, 0},
    {0, 4, 4, 0, 4, 0, 0, 4},
}};

const std::array<float, 32> kPulseFilter = {
    0.0024940013f, 0.0024433862f, 0.0016315586f,  -0.0003782516f, 0.013411576f, 0.009367882f,
    0.0043341904f, 0.003341192f,  -0.08283021f,   -0.0588326f,    -0.019539844f, 0.0065297564f,
    0.56867516f,   0.3060391f,    0.0828993f,     -0.047430657f,  0.5686752f,   0.7824213f,
    0.8648507f,    0.7824213f,    -0.082830206f,  -0.047430657f,  0.0828993f,   0.3060391f,
    0.013411576f,  0.006529757f,  -0.019539844f,  -0.0588326f,    0.0024940015f, 0.003341192f,
    0.0043341904f, 0.009367882f,
};

// 2*pi*f/9600 radians: 1500 Hz advances 0.15625 of a turn per sample.
float carrierPhaseStep(int carrierHz) {
  switch (carrierHz) {
    case 1650: return 1.0799224f;
    case 1500: return 0.9817477f;
    default: return 1.1780972f;
  }
}

std::array<uint8_t, 32> preambleChannelSymbol(int channelSymbol) {
  std::array<uint8_t, 32> out{};
  for (int i = 0; i < 32; ++i)
    out[i] = static_cast<uint8_t>((kChannelSymbolUnits[channelSymbol][i % 8] + kPreambleScrambling[i]) % 8);
  return out;
}

// Two bits per symbol, highest first, plus 4, so values stay in 4..7: count 23 is 01 01 11 and
// gives {5, 5, 7}.
std::array<int, 3> countChannelSymbols(int count) {
  return {4 + ((count >> 4) & 3), 4 + ((count >> 2) & 3), 4 + (count & 3)};
}

namespace {

// N has to be 32 times the number of symbols listed, as 9 * 32 = 288 for the common part, because
// k runs on across them.
template <size_t N>
void fillSegment(std::array<uint8_t, N>& tribits, std::array<Complex, N>& points,
                 std::initializer_list<int> channelSymbols) {
  size_t k = 0;
  for (int cs : channelSymbols) {
    const auto sym = preambleChannelSymbol(cs);
    for (int i = 0; i < 32; ++i, ++k) {
      tribits[k] = sym[i];
      points[k] = kConstellation[sym[i]];
    }
  }
}

int parity(unsigned v) { return __builtin_parity(v); }

}  // namespace

ModemTables::ModemTables() {
  fillSegment(commonTribits, common, {0, 1, 3, 0, 1, 3, 1, 2, 0});
  for (int m = 0; m < kModeCount; ++m)
    fillSegment(modeTribits[m], modeSymbols[m], {modeParams(m).d1, modeParams(m).d2});
  for (int c = 0; c < kPreambleCounts; ++c) {
    const auto cs = countChannelSymbols(c);
    fillSegment(countTribits[c], countSymbols[c], {cs[0], cs[1], cs[2]});
  }
  fillSegment(finalTribits, finalPart, {0});

  // x^12 + x^6 + x^4 + x + 1, eight shifts per tribit.
  int s[12] = {1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 0, 1};
  for (int v = 0; v < kDataScramblerLength; ++v) {
    // Elements move from the top down so that each reads its neighbour's old value. The register
    // is not reseeded between tribits. The first eight shifts leave 0, 0, 0 in s[0..2], so entry 0
    // is 0.
    for (int shift = 0; shift < 8; ++shift) {
      const int t = s[11];
      s[11] = s[10];
      s[10] = s[9];
      s[9] = s[8];
      s[8] = s[7];
      s[7] = s[6];
      s[6] = s[5] ^ t;
      s[5] = s[4];
      s[4] = s[3] ^ t;
      s[3] = s[2];
      s[2] = s[1];
      s[1] = s[0] ^ t;
      s[0] = t;
    }
    scramblerTribits[v] = static_cast<uint8_t>(s[0] + 2 * s[1] + 4 * s[2]);
    scrambler[v] = kConstellation[scramblerTribits[v]];
  }

  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < 32; ++i) {
      walshNormal[p][i] = kConstellation[kWalshNormalUnit[p][i % 4]];
      walshExceptional[p][i] = kConstellation[kWalshExceptionalUnit[p][i % 8]];
    }

  // A = state bits 0,1,3,4,6 (133 octal); B = bits 0,3,4,5,6 (171 octal).
  for (unsigned st = 0; st < 128; ++st)
    encoder[st] = {static_cast<uint8_t>(parity(st & 0b1011011)), static_cast<uint8_t>(parity(st & 0b1111001))};
}

}  // namespace rqvel

// The data-rate mode table: names, short codes and the parameters both directions derive from a mode.
#pragma once

#include "modem_types.h"

namespace rqvel {

struct ModeParams {
  const char* name;       // "2400 BPS SHORT"
  const char* code;       // "2400S"
  bool coded;             // rate 1/2, K=7 convolutional code
  int repeat;             // how often each coded pair is loaded
  int bitsPerSymbol;      // coded bits per data symbol (75 bit/s: 2 per Walsh group)
  int rows, columns;      // interleaver size
  int rowIncrement;       // 0: no permutation
  int columnDecrement;    // fetch goes back this many columns per row
  int blockBits;          // user bits per interleaver block
  int stepBits;           // user bits per 0.2 s step
  int dataSymbols;        // data symbols per frame (0: no frames)
  int probeSymbols;       // probe symbols per frame
  int framesPerBlock;     // frames (75 bit/s: Walsh groups) per interleaver block
  int d1, d2;             // preamble mode symbols
  int preambleFrames;     // 3 or 24
};

const ModeParams& modeParams(DataRateMode mode);  // mode must be 0..15
bool isValidMode(int mode);
bool isDataMode(int mode);  // 0..13: the modes that carry data
bool isLongInterleave(int mode);

// Mode for a short code ("75S" .. "4800U", "MQUERYS", "MQUERYL"); -1 if none matches.
DataRateMode modeFromCode(const char* code);

DataRateMode txModeSlower(DataRateMode mode);
DataRateMode txModeFaster(DataRateMode mode);
DataRateMode txModeOtherInterleave(DataRateMode mode);

// User bits per interleaver block and per step; 0 for the query modes and invalid values.
int blockDataBits(int mode);
int chunkDataBits(int mode);

}  // namespace rqvel

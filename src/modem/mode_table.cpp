/*
 * Holds the sixteen modes in one constant table indexed by mode number, plus three tables that map
 * a data mode to its slower, faster or other-interleaver neighbour. isDataMode guards the
 * neighbour lookups and bit counts, so query modes and out-of-range numbers come back unchanged or
 * as 0. Nothing here is written at run time, so threads can call in without locks.
 */
#include "mode_table.h"

#include <cstring>

namespace rqvel {
namespace {

// Values 0..13 follow the data-rate, coding, interleaver, frame and D1/D2 tables of MIL-STD-188-110A.
constexpr ModeParams kModes[kModeCount] = {
    {"75 BPS SHORT", "75S", true, 1, 2, 10, 9, 7, 7, 45, 15, 0, 0, 45, 7, 5, 3},
    {"75 BPS LONG", "75L", true, 1, 2, 20, 36, 7, 7, 360, 15, 0, 0, 360, 5, 5, 24},
    {"150 BPS SHORT", "150S", true, 4, 1, 40, 18, 9, 17, 90, 30, 20, 20, 36, 7, 4, 3},
    {"150 BPS LONG", "150L", true, 4, 1, 40, 144, 9, 17, 720, 30, 20, 20, 288, 5, 4, 24},
    {"300 BPS SHORT", "300S", true, 2, 1, 40, 18, 9, 17, 180, 60, 20, 20, 36, 6, 7, 3},
    {"300 BPS LONG", "300L", true, 2, 1, 40, 144, 9, 17, 1440, 60, 20, 20, 288, 4, 7, 24},
    {"600 BPS SHORT", "600S", true, 1, 1, 40, 18, 9, 17, 360, 120, 20, 20, 36, 6, 6, 3},
    {"600 BPS LONG", "600L", true, 1, 1, 40, 144, 9, 17, 2880, 120, 20, 20, 288, 4, 6, 24},
    {"1200 BPS SHORT", "1200S", true, 1, 2, 40, 36, 9, 17, 720, 240, 20, 20, 36, 6, 5, 3},
    {"1200 BPS LONG", "1200L", true, 1, 2, 40, 288, 9, 17, 5760, 240, 20, 20, 288, 4, 5, 24},
    {"2400 BPS SHORT", "2400S", true, 1, 3, 40, 72, 9, 17, 1440, 480, 32, 16, 30, 6, 4, 3},
    {"2400 BPS LONG", "2400L", true, 1, 3, 40, 576, 9, 17, 11520, 480, 32, 16, 240, 4, 4, 24},
    {"2400 BPS VOICE", "2400V", true, 1, 3, 40, 72, 0, 0, 1440, 480, 32, 16, 30, 7, 7, 3},
    {"4800 BPS UNCODED", "4800U", false, 1, 3, 40, 72, 0, 0, 2880, 960, 32, 16, 30, 7, 6, 3},
    {"QUERY SHORT", "MQUERYS", false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 3},
    {"QUERY LONG", "MQUERYL", false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 7, 3},
};

// Two entries down keeps the interleaver length, as 8 (1200S) to 6 (600S); 0 and 1 stay put. Not
// an inverse of kFaster: 10 goes up to 13, but 13 comes down to 11.
constexpr int kSlower[14] = {0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 11};
// Voice (12) is never a target: 10, 11 and 12 all lead to 13, which maps to itself.
constexpr int kFaster[14] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 13, 13, 13};
constexpr int kOtherInterleave[14] = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 12, 13};

}  // namespace

// Indexes without a range check, so the caller must already know the mode is 0..15.
const ModeParams& modeParams(DataRateMode mode) { return kModes[mode]; }
bool isValidMode(int mode) { return mode >= 0 && mode < kModeCount; }
bool isDataMode(int mode) { return mode >= 0 && mode <= kMode4800Uncoded; }
bool isLongInterleave(int mode) { return isDataMode(mode) && kModes[mode].preambleFrames == 24; }

DataRateMode modeFromCode(const char* code) {
  if (!code) return -1;
  for (int m = 0; m < kModeCount; ++m)
    if (std::strcmp(kModes[m].code, code) == 0) return m;
  return -1;
}

DataRateMode txModeSlower(DataRateMode mode) { return isDataMode(mode) ? kSlower[mode] : mode; }
DataRateMode txModeFaster(DataRateMode mode) { return isDataMode(mode) ? kFaster[mode] : mode; }
DataRateMode txModeOtherInterleave(DataRateMode mode) {
  return isDataMode(mode) ? kOtherInterleave[mode] : mode;
}

// A block spans 3 or 24 steps: 45 / 15 = 3 for 75S, 360 / 15 = 24 for 75L.
int blockDataBits(int mode) { return isDataMode(mode) ? kModes[mode].blockBits : 0; }
int chunkDataBits(int mode) { return isDataMode(mode) ? kModes[mode].stepBits : 0; }

}  // namespace rqvel

#include "recorded_block.h"

#include "modem/mode_table.h"

namespace rqvel {
namespace {

// The receiver works in whole steps: a report made while it was fed more than one step's end
// came at the end of the last whole step (input after a short last block of the file is
// offset from the step grid).
int64_t stepEnd(int64_t position) { return position / kSamplesPerStep * kSamplesPerStep; }

}  // namespace

bool messageEndWasRecorded(DataRateMode mode, int64_t firstBlockFull, int64_t endedAt, int64_t recordingEnd) {
  if (firstBlockFull < 0 || endedAt <= recordingEnd || !isDataMode(mode)) return true;
  const int stepBits = chunkDataBits(mode);
  if (stepBits <= 0) return true;
  const int64_t block = static_cast<int64_t>(blockDataBits(mode) / stepBits) * kSamplesPerStep;
  // Block j is decoded while block j + 1 is written: from its own full report up to the next.
  const int64_t since = stepEnd(endedAt) - stepEnd(firstBlockFull);
  const int64_t decoding = since <= 0 ? 0 : (since - 1) / block;
  const int64_t blockFull = stepEnd(firstBlockFull) + decoding * block;
  return blockFull - kBlockFullLag <= recordingEnd;
}

}  // namespace rqvel

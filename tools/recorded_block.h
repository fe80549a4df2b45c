// Whether the message a receiver ended after a recording ran out was really in the recording.
// Past the end of the file the receiver is fed silence, so that the last interleaver block
// comes out of its pipeline; but a block only partly recorded is decoded from what arrived and
// the silence, and can yield an end-of-message pattern (or the zeros of a flush) behind
// damaged bytes. Such a message ended in audio that was never recorded: it is cut short.
#pragma once

#include <cstdint>

#include "modem/modem_types.h"

namespace rqvel {

// Samples (at the modem's rate) from the last sample of an interleaver block reaching the
// receiver to the receiver reporting the block full: three 0.2 s steps (two at 75 bit/s,
// whose blocks are then judged a step leniently).
constexpr int64_t kBlockFullLag = 3 * kSamplesPerStep;

// `firstBlockFull`: where in the input the receiver reported its first interleaver block full
// (the data-state marker), or -1 when it reported none (4800 bit/s uncoded has no
// interleaver: each byte depends on its own symbols only). `endedAt`: where the message
// ended; `recordingEnd`: the samples the recording held. True when the interleaver block being
// decoded when the message ended had all of its audio inside the recording.
bool messageEndWasRecorded(DataRateMode mode, int64_t firstBlockFull, int64_t endedAt, int64_t recordingEnd);

}  // namespace rqvel

// The serial-tone minimum performance table (long interleave, SNR in 3 kHz) the BER benchmark
// checks the modem against.
#pragma once

#include <span>
#include <string>

#include "modem/modem_types.h"

namespace rqvel::ber {

struct ReferenceRow {
  DataRateMode mode;
  const char* channel;  // a channel specification (see parseChannel)
  double snrDb;
  double maxBer;
};

std::span<const ReferenceRow> referenceRows();

// Our goal: every row met with this much SNR to spare.
constexpr double kGoalMarginDb = 2.0;

}  // namespace rqvel::ber

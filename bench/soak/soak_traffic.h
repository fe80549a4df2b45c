// What the soak sends: every mode in every framing, each on a channel and at an SNR where it
// must arrive, and the messages' bytes.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace rqvel::soak {

enum class Framing { SyncEom, AsyncEom, SyncNoe, Trans };

struct Case {
  int mode;
  Framing framing;
  const char* channel;  // "clean" or a channel preset
  double snrDb;
};

const char* framingName(Framing f);

// Every mode in every framing, on a clean path, white noise, or a fading channel, at an SNR
// with a wide margin over what the mode needs (see docs/PERFORMANCE.md).
std::vector<Case> trafficCases();

// The message's bytes: its number, then printable text (ASYNC_EOM, SYNC_NOE) or any byte but
// the host's command marker (SYNC_EOM, TRANS). Short at the slow rates.
std::string messageBytes(const Case& c, int number, std::mt19937& rng);

// Seconds of audio by which a message of `bytes` in the case's mode has certainly been
// received, if it is received at all: the preamble, the data at half its rate, two
// interleaver blocks of decoding lag, and a margin.
double receivedWithin(const Case& c, std::size_t bytes);

}  // namespace rqvel::soak

// One link of the BER benchmark: random user bytes through a transmitting ModemCore, the HF
// channel simulator and a receiving ModemCore, all in process at 9600 samples/s.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "channel/hf_channel.h"
#include "modem/modem_types.h"

namespace rqvel::ber {

// A channel specification: a preset name ("poor") or "<delay>ms<spread>hz" ("2ms0.5hz").
std::optional<channel::HfChannelConfig> parseChannel(const std::string& spec, int sampleRate);

struct MessageResult {
  uint64_t bits = 0;       // user bits sent
  uint64_t bitErrors = 0;  // all of them when the message was lost
  bool synced = false;
  bool eomFound = false;
  double secondsToSync = 0.0;  // from the start of the transmission to the receiver's sync event
  bool lost() const { return !synced || !eomFound; }
};

struct LinkSettings {
  DataRateMode mode;
  channel::HfChannelConfig channel;  // snrDb set; signalPower is filled in from the transmission
  double dataSeconds;                // user data per message, in seconds of the mode's rate
  // Receiver input scale: the transmitter's full-scale output lands at this fraction of 16-bit
  // full scale (0.3, the receiver tests' level, puts the signal near -20 dBFS rms).
  double inputLevel = 0.3;
};

// One message with the given seed (it picks the data, the fading and the noise).
MessageResult runMessage(const LinkSettings& settings, uint64_t seed);

struct PointResult {
  uint64_t bits = 0, bitErrors = 0;
  int messages = 0, lost = 0, neverSynced = 0;  // lost: no sync or no end of message
  double syncSecondsTotal = 0.0;
  int syncs = 0;
  void add(const MessageResult& m);
  double ber() const { return bits ? static_cast<double>(bitErrors) / static_cast<double>(bits) : 0.0; }
  double meanSecondsToSync() const { return syncs ? syncSecondsTotal / syncs : 0.0; }
};

// Messages until at least minBits are sent, or earlier once maxErrors errors (and five messages,
// since lost messages weigh heavily) make the BER clear.
PointResult runPoint(const LinkSettings& settings, uint64_t minBits, uint64_t maxErrors, uint64_t seed);

// User data seconds per message that a mode needs: several interleaver blocks.
double defaultDataSeconds(DataRateMode mode);

}  // namespace rqvel::ber

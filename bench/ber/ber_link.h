// One link of the BER benchmark: random user bytes through a transmitting ModemCore, the HF
// channel simulator and a receiving ModemCore, all in process. By default the link takes the
// station's sound card path (the transmit interpolator to 48000 samples/s, the channel at
// 48000/s, 16-bit samples at a chosen level, the receive decimator back to 9600/s) and the
// receiver runs with its default options (AGC on), as users run it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channel/hf_channel.h"
#include "modem/modem_types.h"

namespace rqvel::ber {

// A channel specification: a preset name ("poor") or "<delay>ms<spread>hz" ("2ms0.5hz").
std::optional<channel::HfChannelConfig> parseChannel(const std::string& spec, int sampleRate);

struct MessageResult {
  uint64_t bits = 0;       // user bits sent
  uint64_t bitErrors = 0;  // all of them when the message was lost
  uint64_t arrivedErrors = 0;  // bit errors of a message that arrived (0 when lost)
  bool synced = false;
  bool eomFound = false;
  double secondsToSync = 0.0;  // from the first preamble symbol to the receiver's first sync event
  std::vector<uint64_t> blockErrors;  // bit errors per interleaver block of user data (arrived only)
  // The first data state this transmission brought (one given up at once for too short a
  // countdown does not count): the mode it took, and where it took the data to start against
  // where it starts, in 9600/s samples (meaningful when entered).
  bool dataEntered = false;
  DataRateMode dataMode = kIdleRxMode;
  long dataStartError = 0;
  bool lost() const { return !synced || !eomFound; }
  // The acquisition's verdicts on the first data state.
  bool wrongMode(DataRateMode sent) const { return dataEntered && dataMode != sent; }
  bool wrongFrame(DataRateMode sent) const;
  bool caught(DataRateMode sent) const { return dataEntered && !wrongMode(sent) && !wrongFrame(sent); }
};

struct LinkSettings {
  DataRateMode mode;
  channel::HfChannelConfig channel;  // snrDb set; signalPower is filled in from the transmission
  double dataSeconds;                // user data per message, in seconds of the mode's rate
  // 48000: the sound card path; 9600: the modem's own rate straight through (no resampling).
  int sampleRate = 48000;
  // Receiver input: rms of signal plus noise in dB against a full-scale sine (AES17 dBFS).
  // Samples past full scale saturate, as a sound card's do.
  double levelDbfs = -20.0;
  // The receiver's AGC mode (2 is the station's and rqvel-modem rx's default).
  int agcMode = 2;
  // The receiver's equaliser (EqualiserKind; the receiver's default chooses by mode).
  int equaliser = 2;
  // Turbo iterations per interleaver block (the receiver's default unless set).
  int turboIterations = -1;
  bool log = false;  // the receiver's event lines to standard error
  // Acquisition only: the transmission is cut a few data frames after its preamble, the
  // noise before it lasts a random part of a frame longer (every alignment of the frames with
  // the receiver's blocks), and the message counts as caught when its data state starts in its
  // own mode on its own first data frame.
  bool acquisition = false;
};

// One message with the given seed (it picks the data, the fading and the noise).
MessageResult runMessage(const LinkSettings& settings, uint64_t seed);

struct PointResult {
  uint64_t bits = 0, bitErrors = 0;
  // The messages that arrived (synced and ended): their bits and bit errors.
  uint64_t arrivedBits = 0, arrivedErrors = 0;
  int messages = 0, lost = 0, neverSynced = 0;  // lost: no sync or no end of message
  // The messages whose data state began in their mode on their first data frame, lost after
  // that or not: the data part's figure apart from acquisition.
  uint64_t caughtBits = 0, caughtErrors = 0;
  std::vector<uint64_t> lostSeeds;  // to run a lost message again alone (rqvel-ber --message)
  std::vector<uint64_t> caughtLostSeeds;  // those of them caught (lost after their data state began)
  // Messages that arrived with bit errors, and how many: a point's errors mostly sit in a few.
  std::vector<std::pair<uint64_t, uint64_t>> damagedSeeds;
  double syncSecondsTotal = 0.0;
  int syncs = 0;
  // Acquisition: the messages caught, their first data state in another mode or on another frame,
  // and none at all; each message's time to its first sync.
  int caught = 0, wrongMode = 0, wrongFrame = 0, missed = 0;
  std::vector<double> syncSeconds;
  std::vector<uint64_t> notCaughtSeeds;
  void add(const MessageResult& m, uint64_t seed, DataRateMode sent);
  double ber() const { return bits ? static_cast<double>(bitErrors) / static_cast<double>(bits) : 0.0; }
  double arrivedBer() const {
    return arrivedBits ? static_cast<double>(arrivedErrors) / static_cast<double>(arrivedBits) : 0.0;
  }
  double caughtBer() const {
    return caughtBits ? static_cast<double>(caughtErrors) / static_cast<double>(caughtBits) : 0.0;
  }
  double lostPerThousand() const { return messages ? 1000.0 * lost / messages : 0.0; }
  double meanSecondsToSync() const { return syncs ? syncSecondsTotal / syncs : 0.0; }
};

// Messages until at least minBits are sent and minMessages have run, or earlier once maxErrors
// errors (and five messages, since lost messages weigh heavily) make the BER clear; with
// settings.acquisition, minMessages messages.
PointResult runPoint(const LinkSettings& settings, uint64_t minBits, uint64_t maxErrors, uint64_t seed,
                     int minMessages = 0);

// A sorted sample's value at fraction q (0..1) of the way up, nearest rank; 0 when empty.
double quantile(std::vector<double> values, double q);

// User data seconds per message that a mode needs: several interleaver blocks.
double defaultDataSeconds(DataRateMode mode);

}  // namespace rqvel::ber

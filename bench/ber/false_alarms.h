// False alarms: hours of input that holds no transmission (white noise, pink noise, speech, a
// mix of CW and RTTY signals) through a receiver with its default options, counting what it
// takes for a preamble and what each false sync cost it (the time it was busy and deaf to a
// real one).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rqvel::ber {

bool isNoiseKind(const std::string& kind);

// Input without a transmission at 9600 samples/s, in any block sizes; rms about 1.
class NoiseSource {
 public:
  virtual ~NoiseSource() = default;
  virtual void fill(float* out, int count) = 0;
};

// A source of the kind ("white", "pink", "speech", "tones"); speech is made with espeak-ng
// (null, with the reason in error, when that fails).
std::unique_ptr<NoiseSource> makeNoiseSource(const std::string& kind, uint64_t seed, std::string& error);

struct FalseAlarmResult {
  double hours = 0.0;
  int syncs = 0;        // EV_RX_SYNC events
  int dataStates = 0;   // countdowns that went on to the data state
  long bytes = 0;       // decoded bytes handed out
  double busySeconds = 0.0;     // not hunting, in all
  double longestBusySeconds = 0.0;
  void add(const FalseAlarmResult& r);
};

// One stretch of input of `seconds` through a fresh receiver.
FalseAlarmResult runFalseAlarmStretch(NoiseSource& source, double seconds);

// rqvel-ber --false-alarms: `hours` of each kind, one-hour stretches on `threads` threads,
// false-alarms.md into outDir and on standard output; the exit status.
int runFalseAlarms(const std::vector<std::string>& kinds, double hours, unsigned threads, uint64_t seed,
                   const std::string& outDir);

}  // namespace rqvel::ber

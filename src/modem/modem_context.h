// What the transmitter and the receiver of one ModemCore share: the constant tables, the
// sinks, the carrier, the transmitter state the receiver watches, and the receiver options.
#pragma once

#include <atomic>
#include <cstdarg>

#include "modem_types.h"
#include "tables.h"

namespace rqvel {

// Which equaliser decides the data symbols of 150..4800 bit/s: the one that equalises from a
// channel estimate, the adaptive decision-feedback equaliser that learns its taps symbol by
// symbol, or (the default) each where it measured better: the estimate from 150 to 2400
// bit/s (it follows fast fading and reaches 5 ms echoes, which the adaptive one's taps and
// 8-symbol feedback line cannot) and at 4800 bit/s uncoded (half the adaptive one's errors on
// white noise and on slow fading, since it feeds back expected values instead of decisions).
enum EqualiserKind : int { kEqualiserChannelEstimate = 0, kEqualiserAdaptiveDfe = 1, kEqualiserByMode = 2 };

// Receiver options set from the console; single values read without locks.
struct RxOptions {
  std::atomic<int> equaliser{kEqualiserByMode};
  // Turbo iterations per interleaver block (equaliser and soft-output decoder in turn) where
  // the estimate equaliser decides coded data; 0: the first walk's values are decoded as they are.
  std::atomic<int> turboIterations{2};
  std::atomic<float> squelchLevel{8.0f};
  std::atomic<float> preambleErrorLimit{6.0f};
  std::atomic<int> agcMode{0};
  std::atomic<int> pmag{0};
  std::atomic<int> opt8psk{0};
  std::atomic<int> optP{1};
  std::atomic<int> optE{0};
  std::atomic<int> optB{0};
  std::atomic<int> optK{0};
};

enum TxState : int { TX_IDLE = 0, TX_PREAMBLE = 1, TX_DATA = 2, TX_DRAINING = 3 };

struct ModemContext {
  ModemTables tables;
  ModemEventSink eventSink;
  ModemByteSink byteSink;
  ModemTimestampSource timestampSource;
  std::atomic<int> carrierHz{1800};
  std::atomic<int> txState{TX_IDLE};
  std::atomic<uint8_t> txEnable{0};
  std::atomic<uint8_t> rxEnable{0};
  RxOptions options;

  void emit(unsigned code, const float* payload) const {
    if (eventSink) eventSink(code, payload);
  }
  void emitValue(unsigned code, float value) const { emit(code, &value); }
  void emitSentinel(float sentinel) const { emitValue(EV_TEXT, sentinel); }
  // printf-style EV_TEXT line; the caller includes the "\r\n".
  void emitText(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // EV_TEXT line that starts with the UTC time stamp and ": ", as "%s: Modem Reset\r\n".
  void emitStampedText(const char* format, ...) const __attribute__((format(printf, 2, 3)));
};

}  // namespace rqvel

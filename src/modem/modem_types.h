// Basic types shared by the transmitter, the receiver and everything that talks to the modem.
#pragma once

#include <complex>
#include <cstring>
#include <functional>
#include <string>

namespace rqvel {

using Complex = std::complex<float>;

// Data-rate modes 0..15 ("75 BPS SHORT" .. "QUERY LONG").
using DataRateMode = int;
constexpr int kModeCount = 16;
constexpr DataRateMode kMode75Short = 0;
constexpr DataRateMode kMode75Long = 1;
constexpr DataRateMode kMode150Short = 2;
constexpr DataRateMode kMode150Long = 3;
constexpr DataRateMode kMode300Short = 4;
constexpr DataRateMode kMode300Long = 5;
constexpr DataRateMode kMode600Short = 6;
constexpr DataRateMode kMode600Long = 7;
constexpr DataRateMode kMode1200Short = 8;
constexpr DataRateMode kMode1200Long = 9;
constexpr DataRateMode kMode2400Short = 10;
constexpr DataRateMode kMode2400Long = 11;
constexpr DataRateMode kMode2400Voice = 12;
constexpr DataRateMode kMode4800Uncoded = 13;
constexpr DataRateMode kModeQueryShort = 14;
constexpr DataRateMode kModeQueryLong = 15;
// The receive mode rests here while the receiver is idle.
constexpr DataRateMode kIdleRxMode = kMode300Long;

enum FramingMode : int { SYNC_NOE = 0, SYNC_EOM = 1, ASYNC_EOM = 2, FS1052_BRD = 3 };

enum ModemEventCode : unsigned {
  EV_RX_SYNC = 0,
  EV_RX_IDLE = 1,
  EV_TX_START = 2,
  EV_TX_DONE = 3,
  EV_FREQ_ERROR = 4,
  EV_SNR = 5,
  EV_SNR_PEAK = 6,
  EV_TEXT = 9,
  EV_PROBE_FAILS = 10,
};

// EV_TEXT payload sentinels, read as the first four bytes of the payload.
constexpr float kSentinelDataState = 5555.0f;
constexpr float kSentinelReset = 9999.0f;

// Event payloads are either a float (frequency, SNR, count), a NUL-terminated text
// (EV_TEXT) or a float sentinel (EV_TEXT), all passed as the same pointer.
using ModemEventSink = std::function<void(unsigned code, const float* payload)>;
using ModemByteSink = std::function<void(int byte)>;
// The time stamp that begins a stamped EV_TEXT line; unset means the UTC wall clock.
using ModemTimestampSource = std::function<std::string()>;

// The first four bytes of an EV_TEXT payload read as a float, without aliasing trouble.
inline float eventSentinel(const float* payload) {
  float v = 0.0f;
  if (payload) std::memcpy(&v, payload, sizeof v);
  return v;
}
inline bool isEventSentinel(const float* payload) {
  const float v = eventSentinel(payload);
  return v == kSentinelDataState || v == kSentinelReset;
}
inline const char* eventText(const float* payload) { return reinterpret_cast<const char*>(payload); }

// Shared signal constants.
constexpr int kSampleRate = 9600;
constexpr int kSymbolRate = 2400;
constexpr int kSamplesPerSymbol = 4;
constexpr int kSymbolsPerStep = 480;
constexpr int kSamplesPerStep = 1920;
constexpr float kTwoPi = 6.2831855f;

}  // namespace rqvel

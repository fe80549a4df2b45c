// Receiver-wide state that the synchronisation half (front end, preamble search, state
// machine) and the data half (equaliser, demappers, decoder, frame walk) both touch.
//
// Who writes what:
//   baseband           front end (newest 960 samples each block); the state machine rotates it
//                      by freqCorrection; the data path only reads it.
//   rxMode, rxState    state machine.
//   freqCorrection     state machine (from the preamble detector).
//   knownSignErrors,   data path adds on every known symbol; the state machine reads and clears
//   knownSymbols       them at data start and after each carrier-detect decision.
//   probeFailRun       data path; cleared by the receiver resets.
//   carrierDetectDue   data path sets it when a de-interleaver buffer has been read completely;
//                      the state machine runs the carrier-detect decision at the end of the
//                      block and clears it.
//   multipathWeights   state machine fills them from the preamble correlation at data start
//                      in 75 bit/s; the Walsh correlator updates them block by block; the
//                      carrier-detect decision reads their spread.
//   snr                data path adds one sample per equaliser step whose reference is known
//                      or decided; the state machine turns it into dataSnrDb once per block.
//   display1/2         pushed by both halves on the receive thread, emptied by the console.
#pragma once

#include <array>
#include <mutex>

#include "../modem_types.h"

namespace rqvel {

constexpr int kBasebandBlock = 960;                     // 4800/s samples per 0.2 s block
constexpr int kBasebandLength = 3 * kBasebandBlock;      // oldest block first
constexpr int kNewestBlockStart = 2 * kBasebandBlock;    // 1920: start of the newest block
constexpr int kFirstFramePosition = 16;                  // candidate preamble frame starts
constexpr int kLastFramePosition = 975;
constexpr int kMultipathTaps = 32;
constexpr int kDisplayQueueCapacity = 2400;

enum RxState : int { RX_IDLE = 0, RX_PREAMBLE = 1, RX_DATA = 2 };

// Constellation points for the display: filled on the receive thread, emptied by the
// console's timer. A push into a full queue is dropped. Fixed storage, nothing allocated.
class DisplayQueue {
 public:
  void push(Complex point) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == kDisplayQueueCapacity) return;
    points_[(head_ + count_) % kDisplayQueueCapacity] = point;
    ++count_;
  }
  // Moves up to max points, oldest first, into out; returns how many.
  int take(Complex* out, int max) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    while (out && n < max && count_ > 0) {
      out[n++] = points_[head_];
      head_ = (head_ + 1) % kDisplayQueueCapacity;
      --count_;
    }
    return n;
  }
  int size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  mutable std::mutex mutex_;
  std::array<Complex, kDisplayQueueCapacity> points_{};
  int head_ = 0;
  int count_ = 0;
};

// Running figures for the data-state SNR. Each equaliser step adds the power of its error
// relative to the power of its reference (known symbol or decision); the state machine
// reads the block's mean once per block and clears it.
struct SnrAccumulator {
  double relativeErrorSum = 0.0;  // sum of |e|^2 / |r|^2
  int steps = 0;

  void add(Complex error, Complex reference) {
    const float ref = std::norm(reference);
    if (!(ref > 0.0f)) return;
    relativeErrorSum += static_cast<double>(std::norm(error)) / ref;
    ++steps;
  }
  void clear() {
    relativeErrorSum = 0.0;
    steps = 0;
  }
};

struct RxShared {
  // Decimated baseband at 4800/s, two samples per symbol; entries 1920..2879 are the newest.
  std::array<Complex, kBasebandLength> baseband{};
  DataRateMode rxMode = kIdleRxMode;
  int rxState = RX_IDLE;
  // Carrier-offset correction, radians per 4800/s sample (removes -x*2400/pi Hz).
  float freqCorrection = 0.0f;

  int knownSignErrors = 0;
  int knownSymbols = 0;
  int probeFailRun = 0;
  bool carrierDetectDue = false;

  std::array<float, kMultipathTaps> multipathWeights{};
  SnrAccumulator snr;

  DisplayQueue display1;
  DisplayQueue display2;
};

}  // namespace rqvel

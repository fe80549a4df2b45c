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
//   estimateEqualised  data path, at data-state entry; the state machine picks the SNR
//                      calibration by it.
//   decoderAgreement   data path, when an interleaver block is complete; the carrier decision
//                      reads it.
//   turboBlocks,       data path counts the interleaver blocks decoded and the turbo
//   turboIterations    iterations run on them (benchmarks and tests read them); never reset.
//   snr                data path adds one sample per equaliser step whose reference is known
//                      or decided; the state machine turns it into dataSnrDb once per block.
//   display1/2         pushed by both halves on the receive thread, emptied by the console.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <mutex>

#include "../modem_types.h"
#include "symbol_channel_fit.h"

namespace rqvel {

constexpr int kBasebandBlock = 960;                     // 4800/s samples per 0.2 s block
constexpr int kBasebandLength = 3 * kBasebandBlock;      // oldest block first
constexpr int kNewestBlockStart = 2 * kBasebandBlock;    // 1920: start of the newest block
constexpr int kFirstFramePosition = 16;                  // candidate preamble frame starts
constexpr int kLastFramePosition = 975;
constexpr int kMultipathTaps = 32;
// The 75 bit/s correlator's window: 64 sample offsets (13 ms), from 16 before a frame's start
// to 47 after it, so that the preamble's path (16 after the start) has 32 offsets on either
// side. Half the equaliser's 32 was too narrow for the 5 ms echoes of the standard's low-rate
// channel: a path 24 samples from the one found in the preamble fell outside, and the receiver
// lost the message whenever the one path it saw faded for a second (75 BPS LONG on 5 ms / 1 Hz
// at 2 dB: 13 of 209 messages lost; with 64 offsets 2).
constexpr int kWalshOffsets = 64;
constexpr int kWalshLead = 16;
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

// Running figures for the data-state SNR. Each equaliser step adds its error e = r - y, its
// reference r and whether r was a known symbol or a decision. The ratio z = y / r is the
// equaliser's complex gain plus noise. The gain wanders with the channel, so the noise is
// measured as the spread of z around its own mean within each run of consecutive steps of one
// kind, and the signal as the power of those means. Known symbols are preferred because wrong
// decisions hide noise; decisions serve when a block has too few known symbols.
struct SnrAccumulator {
  struct Moments {
    double signal = 0.0;  // sum over runs of n * |run mean|^2
    double noise = 0.0;   // sum over runs of squared deviations from the run mean
    int steps = 0;
    int freedom = 0;      // steps minus one per run
    // Signal over noise power of z, or -1 when there are too few steps to tell.
    double ratio() const {
      if (freedom < kMinFreedom) return -1.0;
      const double s = signal / steps;
      const double n = noise / freedom;
      if (!(n > 0.0)) return s > 0.0 ? 1e12 : -1.0;
      return s / n;
    }
  };
  static constexpr int kMinFreedom = 16;
  // Known symbols and decisions are kept apart: a decision error can hide noise.

  Moments known, decided;
  int steps = 0;
  // 75 bit/s has no equaliser: its figure comes from the Walsh correlator's pattern scores.
  // The three patterns not sent score noise only; the sent one scores signal plus noise.
  double walshSignal = 0.0;
  double walshNoise = 0.0;
  int walshBlocks = 0;
  // 75 bit/s also fits the channel to each frame's decided symbols: that figure counts every
  // path's power as signal, where the pattern scores count an echo's leakage into the other
  // patterns as noise (two equal paths 2 ms apart read 3 dB at 30 dB) and level off at 16 dB.
  ChannelFitSums fit;

  void addWalsh(const std::array<float, 4>& scores, int decided) {
    if (decided < 0 || decided > 3) return;
    double others = 0.0;
    for (int n = 0; n < 4; ++n)
      if (n != decided) others += scores[n];
    others /= 3.0;
    const double best = scores[decided];
    if (!std::isfinite(best) || !std::isfinite(others)) return;
    walshSignal += std::max(0.0, best - others);
    walshNoise += others;
    ++walshBlocks;
  }

  // isKnown: a known symbol (preamble or probe) rather than a decided one.
  void add(Complex error, Complex reference, bool isKnown) {
    const float ref = std::norm(reference);
    if (!(ref > 0.0f)) return;
    const std::complex<double> z =
        std::complex<double>(reference - error) / std::complex<double>(reference);
    if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) return;
    if (runSteps_ > 0 && isKnown != runKnown_) closeRun();
    runKnown_ = isKnown;
    runSum_ += z;
    runPower_ += std::norm(z);
    ++runSteps_;
    ++steps;
  }
  // Signal over noise of the equaliser output per symbol; -1 when nothing usable was added.
  double symbolSnr() {
    closeRun();
    const double k = known.ratio();
    return k >= 0.0 ? k : decided.ratio();
  }
  // Signal over noise per symbol from the Walsh scores, or -1 without any. Each score sums 32
  // symbols, so the noise part holds 32 symbols' worth of noise for each unit of signal energy
  // per symbol. (Uncalibrated: the other patterns also pick up a little of the signal at the
  // offsets next to the main path, so the ratio levels off on a clean signal.)
  double walshRatio() const {
    if (walshBlocks == 0) return -1.0;
    if (!(walshNoise > 0.0)) return walshSignal > 0.0 ? 1e12 : -1.0;
    return walshSignal / (kWalshSymbols * walshNoise);
  }
  static constexpr double kWalshSymbols = 32.0;
  void clear() { *this = SnrAccumulator{}; }

 private:
  void closeRun() {
    if (runSteps_ == 0) return;
    Moments& m = runKnown_ ? known : decided;
    const double meanPower = std::norm(runSum_) / runSteps_;
    m.signal += meanPower;
    m.noise += std::max(0.0, runPower_ - meanPower);
    m.steps += runSteps_;
    m.freedom += runSteps_ - 1;
    runSum_ = 0.0;
    runPower_ = 0.0;
    runSteps_ = 0;
  }
  std::complex<double> runSum_{0.0, 0.0};
  double runPower_ = 0.0;
  int runSteps_ = 0;
  bool runKnown_ = false;
};

struct RxShared {
  // Decimated baseband at 4800/s, two samples per symbol; entries 1920..2879 are the newest.
  std::array<Complex, kBasebandLength> baseband{};
  // Read from other threads (status display, transmit side) while the receive thread runs.
  std::atomic<DataRateMode> rxMode{kIdleRxMode};
  std::atomic<int> rxState{RX_IDLE};
  // Carrier-offset correction, radians per 4800/s sample (removes -x*2400/pi Hz).
  float freqCorrection = 0.0f;

  int knownSignErrors = 0;
  int knownSymbols = 0;
  int probeFailRun = 0;
  bool carrierDetectDue = false;
  bool estimateEqualised = false;  // this reception's equaliser works from channel estimates
  // How well the interleaver block completed last held together as a codeword (TurboLoop's
  // agreement): the carrier decision's second opinion. 4800 bit/s (no code) leaves it at 0.
  float decoderAgreement = 0.0f;
  long turboBlocks = 0, turboIterations = 0;
  // Mean square of the latest block's input before any gain (full scale 1).
  double inputPower = 0.0;

  // 75 bit/s path profile over the Walsh window (see kWalshOffsets).
  std::array<float, kWalshOffsets> multipathWeights{};
  SnrAccumulator snr;

  DisplayQueue display1;
  DisplayQueue display2;
};

}  // namespace rqvel

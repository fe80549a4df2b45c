// The data half of the receiver: everything between the baseband history and the byte sink
// once a preamble has been found.
//
// Interface for the receiver's state machine (all on the receive thread):
//   configure(mode)               when the receive mode is set: both de-interleavers, decoder
//                                 restart, scrambler to 0, start-up skip, demapper, frame
//                                 type and probe table; logs "Demod IDLE State"
//   resetEqualiser()              taps, RLS state and carrier tracker, at data-state entry
//   beginData()                   data-group counter to 0, at data-state entry
//   pretrainOnPreamble(x, m, c)   480 known-symbol steps over the last preamble frame
//                                 (x = baseband + frame start - 16; modes 2..13 only)
//   demodulateBlock(x)            one 480-symbol data frame from x, then the block end; sets
//                                 shared.carrierDetectDue when a de-interleaver buffer has been
//                                 read completely (run the decision after this returns).
//                                 When x points into shared.baseband (the receiver's case) the
//                                 walk also follows a drifting symbol timing (sound-card clocks
//                                 that differ): see timingShift(). At 4800 bit/s the bits that
//                                 go out are the frame before's, from its second walk
//   resetDecoder()                every receiver reset: Viterbi metrics and survivors, and
//                                 nothing more decoded from this reception (at 4800 bit/s the
//                                 frame held for its second walk is dropped)
//   drainDecoder()                carrier lost: the bits the Viterbi decoder still holds go out
//                                 (at 4800 bit/s those of the held frame, as first walked)
// At 75 bit/s the Walsh decider uses shared.multipathWeights, which the state machine seeds
// from the preamble correlation history at data-state entry.
// Events: EV_PROBE_FAILS (float probeFailRun) after every ordinary probe group; the
// decoder's "Demod RX State" line and 5555.0 marker at its first buffer switch.
#pragma once

#include <array>

#include "../modem_context.h"
#include "data_decoder.h"
#include "equaliser_steps.h"
#include "estimate_equaliser.h"
#include "rx_shared.h"
#include "turbo_loop.h"
#include "walsh_decider.h"
#include "walsh_code_feedback.h"
#include "walsh_soft_decider.h"

namespace rqvel {

enum class DataFrameType { Walsh75 = 0, Probe20 = 20, Probe16 = 16, None = 99 };

// An ordinary probe symbol is good when its de-scrambled equaliser output lies strictly within
// +-45 degrees of the probe point (1, 0).
inline bool isGoodProbe(Complex q) { return q.real() > 0.0f && q.real() > std::abs(q.imag()); }

class DataDemodulator {
 public:
  DataDemodulator(ModemContext& ctx, RxShared& shared);

  void configure(DataRateMode mode);
  void resetEqualiser() {
    steps_.equaliser().reset();
    steps_.carrier().reset();
    const int kind = ctx_.options.equaliser.load();
    const DataRateMode mode = steps_.mode();
    useEstimate_ = kind == kEqualiserChannelEstimate ||
                   (kind == kEqualiserByMode &&
                    ((mode >= kMode150Short && mode <= kMode2400Long) || mode == kMode4800Uncoded));
    shared_.estimateEqualised = useEstimate_;
    // Where turbo iterations walk the frames again, the first walk's design may be the cheap one;
    // 4800 bit/s (no code to iterate with) keeps the exact one and walks each frame again once
    // the next has been walked.
    estimate_.setExactDoubt(mode == kMode4800Uncoded || ctx_.options.turboIterations.load() == 0);
    estimate_.setSecondWalk(useEstimate_ && mode == kMode4800Uncoded);
  }
  void beginData() {
    walsh_.reset();
    walshSoft_.clear();
    miniFrameCounter_ = 0;
    timingShift_ = 0;
    referenceCentroid_ = -1.0f;
    blockLocked_ = true;
    estimateHome_ = estimate_.windowOffset();
  }
  void pretrainOnPreamble(const Complex* x, DataRateMode mode, int count);
  void demodulateBlock(const Complex* x);
  // Samples (even) added to the caller's frame position so far; may step by a whole block
  // (960) when the frame drifts across the edge of the history, and a block then walks two
  // frames or none so that no frame is lost or repeated.
  int timingShift() const { return timingShift_; }
  void resetDecoder() {
    decoder_.resetDecoder();
    estimate_.dropHeld();
  }
  void drainDecoder();

  // Inspection, for the state machine's log lines and for tests.
  DataFrameType frameType() const { return frameType_; }
  int scramblerIndex() const { return scramblerIndex_; }
  int miniFrameCounter() const { return miniFrameCounter_; }
  int miniFramesPerBlock() const { return decoder_.miniFramesPerBlock(); }
  const std::array<Complex, 40>& probeTable() const { return probeTable_; }
  const DataDecoder& decoder() const { return decoder_; }
  const TurboLoop& turbo() const { return turbo_; }
  EqualiserSteps& steps() { return steps_; }

 private:
  void walkProbeFrame(const Complex* x, int groups, int dataSymbols, int probeSymbols);
  void walkEstimatedFrame(const Complex* x, int groups, int dataSymbols, int probeSymbols);
  // The known symbols of the probe group that follows the data group just walked, by the
  // data-group counter (D1, D2 or the ordinary probe); -1 for the ordinary one.
  int nextProbeOffset();
  void putEstimatedSymbols(const EstimateEqualiser::Output* out, int groups, int dataSymbols, int probeSymbols,
                           const int* probeOffsets, int firstScrambler, bool bits);
  // 4800 bit/s: a frame's data symbols decided, their bits to the byte packer.
  void putUncodedBits(const EstimateEqualiser::Output* out, int groups, int dataSymbols, int probeSymbols,
                      int firstScrambler);
  // Samples a frame walk reads from its frame pointer on.
  int frameSpan() const;
  // Copies `count` samples from `from` on, zeros for those outside the readable range.
  void copyFloored(const Complex* from, int count, Complex* to) const;
  void probeGroup(const Complex*& x, int probeSymbols, int groupSymbols);
  void walkWalshFrame(const Complex* x);
  void fitDecidedWalsh(const Complex* frame, const Complex* decided);
  void decideWalshBlock(Deinterleaver& block);
  void walkFrame(const Complex* x);
  void followTiming();
  // The estimate equaliser's window, placed from its own delay profile, has moved from where the
  // data state put it: the frame pointer takes the move over.
  void followEstimateWindow();
  // Known symbols correlated against their window: the channel's response per sample offset.
  void addToChannelEstimate(const Complex* x, Complex known) {
    const Complex k = std::conj(known);
    for (int i = 0; i < kMultipathTaps; ++i) channelEstimate_[i] += x[i] * k;
  }
  void advance(const Complex*& x) {
    x += 2;
    scramblerIndex_ = (scramblerIndex_ + 1) % kDataScramblerLength;
  }

  ModemContext& ctx_;
  RxShared& shared_;
  DataDecoder decoder_;
  EqualiserSteps steps_;
  EstimateEqualiser estimate_;
  TurboLoop turbo_;
  bool useEstimate_ = true;
  WalshDecider walsh_;
  WalshSoftDecider walshSoft_;
  WalshCodeFeedback walshFeedback_;
  std::vector<float> walshPriors_;
  std::vector<float> walshValues_;
  std::vector<int> walshCells_;
  SymbolChannelFit walshFit_;  // the 75 bit/s SNR figure's fit
  // The oldest sample a frame walk may read (the history's start, or the frame's own start).
  const Complex* readFloor_ = nullptr;
  const Complex* readCeiling_ = nullptr;  // the first sample past what a frame walk may read
  DataFrameType frameType_ = DataFrameType::None;
  int scramblerIndex_ = 0;
  int miniFrameCounter_ = 0;
  int timingShift_ = 0;
  int estimateHome_ = 0;  // the estimate equaliser's window offset at the data state's start
  float referenceCentroid_ = -1.0f;
  float smoothedCentroid_ = -1.0f;
  float centroidDrift_ = 0.0f;  // samples per block the smoothed centroid moves by
  bool blockLocked_ = true;
  int heldScrambler_ = 0;  // the scrambler index at the newest frame held for its second walk
  std::array<Complex, kMultipathTaps> channelEstimate_{};
  std::array<Complex, 40> probeTable_{};
};

}  // namespace rqvel

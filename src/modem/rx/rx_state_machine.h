// The receiver's per-block decision: hunt for a preamble (idle), count down the remaining
// preamble frames, or demodulate data; carrier-detect decisions and the three resets.
//
//   RxStateMachine sm(ctx, shared, detector, corrector, data);
//   sm.step();            // once per block, after the front end has updated shared.baseband
//   sm.resetReceiver();   // manual, remote, bit-error threshold ("Modem Reset", 9999.0)
//   sm.eomReset();        // end-of-message found in the decoded bytes (9999.0)
//   sm.postEomReset();    // end-of-message after the message was delivered (no marker)
//
// Everything is reported through the context: EV_RX_SYNC, EV_RX_IDLE, EV_FREQ_ERROR, EV_SNR
// and time-stamped EV_TEXT log lines.
#pragma once

#include <array>
#include <atomic>

#include "../modem_context.h"
#include "front_end.h"
#include "preamble_detector.h"
#include "rx_shared.h"
#include "sync_data_link.h"

namespace rqvel {

// Countdown blocks a preamble needs before the data state: 1 short, 19 long interleave.
int minimumCountdown(DataRateMode mode);
bool isShortInterleaveMode(DataRateMode mode);
// dataSnrDb from the equaliser's signal-to-noise ratio per symbol, referred to a 3 kHz noise
// bandwidth; fromEstimates: the channel-estimate equaliser's outputs, the adaptive DFE's
// otherwise. Never NaN or infinite.
float snrFromSymbolSnr(double symbolSnr, bool fromEstimates = false);
// The same from the 75 bit/s Walsh correlator's ratio (SnrAccumulator::walshRatio).
float snrFromWalshRatio(double symbolSnr);

// Each data mode's D1 D2 correlation power, summed over preamble frames.
using ModeEvidence = std::array<float, kMode4800Uncoded + 1>;
// The mode whose fields correlated most strongly, of those that go with the highest count read
// (counts above 2 only with long interleave); -1 without evidence.
int modeByEvidence(const ModeEvidence& evidence, int highestCount);

class RxStateMachine {
 public:
  RxStateMachine(ModemContext& ctx, RxShared& shared, PreambleDetector& detector,
                 FrequencyCorrector& corrector, DataLink& data);

  void step();
  void resetReceiver();
  void eomReset();
  void postEomReset();
  void carrierDetectDecision();

  int state() const { return shared_.rxState; }
  const char* statusText() const { return statusText_.load(); }
  int framePosition() const { return framePosition_; }
  float dataSnrDb() const { return dataSnrDb_; }
  // Mean data-state figure of the blocks whose data the decoder is giving out now.
  float decodedDataSnrDb();
  int expectedCount() const { return expectedCount_; }
  int preambleErrors() const { return preambleErrors_; }

 private:
  // A preamble frame read while hunting or counting down, and the step it was read on.
  struct FrameRead {
    int mode = -1;
    int count = -1;
    long step = -10;
    int position = -1;
    float hz = 0.0f;
    float explained = 0.0f;
    float countShare = 0.0f;
    ModeEvidence modePower{};
    std::array<float, kPreambleCounts> countPower{};
    float correction = 0.0f;  // radians per sample
    float peak = 0.0f;
  };
  // Two reads of one frame train, and the counts they are taken to carry.
  struct Pair {
    const FrameRead* first = nullptr;
    int firstCount = -1, count = -1;
  };
  void idleStep();
  static FrameRead readOf(const PreambleDetection& d, long step);
  FrameRead remember(const PreambleDetection& d);
  // The recent read whose frame train the read continues (first null without one).
  Pair pairFor(const FrameRead& read) const;
  bool isPlainFrame(const FrameRead& read) const;
  // `evidence`: the mode evidence of every frame the sync was made on, when more than the pair's.
  void syncOn(const FrameRead& latest, const Pair& pair, const ModeEvidence* evidence = nullptr);
  // The idle reads of the last steps at the latest read's place and carrier, weak ones
  // included, and their fields' evidence read together: each count the latest frame may carry
  // (the earlier frames' counts above it by the steps between), and each mode.
  struct Train {
    std::array<const FrameRead*, 8> reads{};  // oldest first
    int n = 0;
    int span = 0;  // steps from the oldest read to the latest
    std::array<float, kPreambleCounts> counts{};
    ModeEvidence modes{};
    int best = 0;  // the count with the most evidence
    float second = 0.0f;  // the most evidence of any other count
    bool isClear() const;
  };
  Train trainOf(const FrameRead& latest) const;
  bool trainDisputes(const FrameRead& latest, const Pair& pair) const;
  // Syncs on the latest reads when they make one long preamble's clear frame train.
  bool syncOnFrameTrain();
  bool takeOtherPreamble(const PreambleDetection& d);
  void abandonCountdown();
  void takeModeOfAllFrames();
  bool takeModeOfFramesSoFar();
  // Frames read just before the step `from` at about `position`, one a step, whatever their
  // fields said (at most `limit`).
  int framesHeardBefore(long from, int position, int limit) const;
  bool heardAt(long step, int position) const;
  void countdownStep();
  void recordFieldEvidence(const PreambleDetection& d);
  bool fieldsStillAgree() const;
  bool nearTheNoise() const;
  void followFrameSlip(const PreambleDetection& d);
  void adoptConsistentMode(const PreambleDetection& d);
  void followCountChain(const PreambleDetection& d);
  void followCountEvidence(const PreambleDetection& d);
  void startCountEvidence(const FrameRead* first, const FrameRead& latest, const Pair& pair);
  void recordFrameCorrection(float correction);
  void useMedianFrameCorrection();
  void enterDataState();
  void measureFrameRotation();
  void refineFrequency();
  void dataStep();
  void setReceiveMode(DataRateMode mode);
  void logPreambleFound();
  bool carrierLost(bool gone);
  bool inputGone();
  void finishReset();
  void refreshStatus();
  void setStatus(const char* text);
  void updateDataSnr();

  ModemContext& ctx_;
  RxShared& shared_;
  PreambleDetector& detector_;
  FrequencyCorrector& corrector_;
  DataLink& data_;

  // One of the constant texts, never a buffer: the host's MDM STATE? reads it from its own thread
  // while the audio thread changes it.
  std::atomic<const char*> statusText_{"IDLE"};
  int framePosition_ = 0;
  int lastDetectMode_ = 0;
  std::array<FrameRead, 8> recentReads_{};  // oldest first
  // Every idle step's read, strong or weak, oldest first (see syncOnFrameTrain).
  std::array<FrameRead, 8> trainReads_{};
  FrameRead plain_;  // a plain frame waiting a block for a pair (see isPlainFrame)
  int syncCount_ = 0;  // the count of the earlier of the two reads the sync was made on
  long steps_ = 0;
  int expectedCount_ = -1;
  int lastTrackedCount_ = -1;  // count read on the previous preamble frame (-1: unreadable)
  // Countdown frames in a row that read another mode than the sync's with the expected counts.
  int otherMode_ = -1;
  int otherModeReads_ = 0;
  // Each mode's D1 D2 correlation power over the two frames the sync was made on, and summed
  // over the countdown frames.
  ModeEvidence syncEvidence_{};
  ModeEvidence modeEvidence_{};
  // Countdown frames that read the count expected, and the run of frames (of the sync's mode)
  // whose counts were all off from it by the same amount.
  int confirmedReads_ = 0;
  int chainOffset_ = 0;
  int chainReads_ = 0;
  float bestPeak_ = 0.0f;
  int chosenPosition_ = 0;
  int confirmedPosition_ = 0;  // where the last countdown frame read as expected was found
  // Frame-to-frame rotation of the preamble's common part over the countdown.
  Complex lastCommon_{};
  int lastCommonPosition_ = -1;
  float lastCommonCorrection_ = 0.0f;
  Complex rotationSum_{};
  double rotationMagnitude_ = 0.0;
  // Carrier estimates of the frames read as expected since the sync (a long preamble has 24).
  std::array<float, kPreambleCounts> frameCorrections_{};
  int frameCorrectionCount_ = 0;
  int preambleErrors_ = 0;
  // The expected mode's and count's evidence summed over the countdown's frames.
  int evidenceFrames_ = 0;
  // Each count's evidence for the latest countdown frame, over the frames since the sync (their
  // counts falling by one a frame).
  std::array<float, kPreambleCounts> countEvidence_{};
  int countEvidenceFrames_ = 0;
  float modeFieldEvidence_ = 0.0f;
  float countFieldEvidence_ = 0.0f;
  float explainedSum_ = 0.0f;  // the countdown frames' shares of their energy explained
  int countedBlocks_ = 0;
  float dataSnrDb_ = 0.0f;
  static constexpr int kSnrHistory = 48;  // two long interleaver blocks
  std::array<float, kSnrHistory> snrHistory_{};
  int snrBlocks_ = 0;  // data blocks since the data state began
  // Input level at the data state's start, and over the blocks since the last carrier decision.
  double powerAtStart_ = 0.0;
  double inputPowerSum_ = 0.0;
  int inputPowerBlocks_ = 0;
  // A carrier decision of this reception has found the carrier there.
  bool carrierConfirmed_ = false;
};

}  // namespace rqvel

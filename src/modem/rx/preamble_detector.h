// Preamble acquisition: finds a synchronisation preamble frame in the oldest block of the
// baseband history, measures its carrier offset and strength and reads its mode and count.
//
//   PreambleDetector det(ctx);
//   PreambleDetection d = det.search(baseband, &display1);  // idle: squelch and plausibility tests
//   PreambleDetection d = det.track(baseband, &display1);   // countdown: level test only
//   if (d.position >= 0) ...                                // frame start, 16..975
//
// Each call correlates the common part of the frame at every candidate start under carrier
// hypotheses 25 Hz apart from -300 to +300 Hz (a mistuned radio) and adds the score of the same
// position and hypothesis one block earlier, so the history must see every block exactly once.
// The block is turned by five coarse offsets 125 Hz apart; within each, the fine hypotheses
// combine the correlations of 8-symbol pieces of each 32-symbol segment turned by the fine
// step, which costs a fraction of another turned copy. Events (EV_FREQ_ERROR, EV_SNR,
// EV_SNR_PEAK) go out through the context as the detector works.
#pragma once

#include <array>

#include "../modem_context.h"
#include "rx_shared.h"
#include "symbol_channel_fit.h"

namespace rqvel {

struct PreambleDetection {
  int position = -1;          // frame start in baseband, or -1
  // The frame start whenever the frame passed the search detector's tests of its strength and
  // carrier (the floor, the squelch and the carrier window), whether or not its fields fit
  // together or passed the PMAG tests: a read the state machine may weigh with others. -1
  // otherwise; the tracking detector fills it in too.
  int frame = -1;
  // The search's best frame start when it failed only the tests of its strength (the floor and
  // the squelch), with its fields read as for any other frame: too weak alone, but several such
  // reads of one frame train may be read together. -1 otherwise (and from the tracking detector).
  int weak = -1;
  float freqCorrection = 0;   // radians per 4800/s sample, for FrequencyCorrector
  float peak = 0;
  // The share of the frame's energy at the frame start that the known symbols of its common part
  // explain (0..1): about 1/32 on noise, towards 1 on a clean single path. Speech and other
  // bursty sounds pass the floor test easily, but explain little of their own energy.
  float explained = 0;
  // -1 when the frame was too weak to read them (the tracking detector's level test): an
  // unknown count must not pass for the last frame's 0.
  int mode = -1;              // 0..13
  int count = -1;             // 0..23
  // Each data mode's D1 D2 and each count's C1 C2 C3 correlation power on this frame (0 when
  // the fields were not read).
  std::array<float, kMode4800Uncoded + 1> modePower{};
  std::array<float, kPreambleCounts> countPower{};
  // The strongest count's power over the frame's common part's correlation: about 1 when the
  // count field came through as the rest of the frame did, far less when a fade took it.
  float countShare = 0;
};

constexpr int kCoarseHypotheses = 5;
constexpr int kFineHypotheses = 5;
constexpr int kHypotheses = kCoarseHypotheses * kFineHypotheses;
// Carrier offset of hypothesis h (coarse h / kFineHypotheses, fine h % kFineHypotheses) in Hz
// above nominal, and the trial correction that removes it (radians per 4800/s sample).
double hypothesisHz(int hypothesis);
float hypothesisStep(int hypothesis);
// The hypothesis of no offset.
constexpr int kUnshiftedHypothesis = kHypotheses / 2;
// The search detector takes frames whose carrier lies within this of nominal.
constexpr float kFrequencyWindowHz = 262.5f;

// Search threshold on the peak for a squelch level: 8, 9, 10 give 0.5, 2.0, 3.0; any other
// value is the threshold itself.
float squelchThreshold(float squelchLevel);
// Whether a count value fits the mode: counts above 2 only come with long interleave.
bool countFitsMode(int mode, int count);
// Whether the per-mode strength test passes (PMAG option).
bool passesModeStrength(int mode, float snrDb, float peak);
// The preamble's SNR in dB (3 kHz noise bandwidth) from commonSymbolSnr.
float preambleSnrFromSymbolSnr(double symbolSnr);
// Frequency error in Hz of a correction in radians per sample.
float correctionToHz(float correction);

class PreambleDetector {
 public:
  explicit PreambleDetector(const ModemContext& ctx);

  PreambleDetection search(const Complex* baseband, DisplayQueue* display);
  PreambleDetection track(const Complex* baseband, DisplayQueue* display);

  int hypothesis() const { return hypothesis_; }
  // The PMAG option's strength test for a mode read on a frame of this peak (true when the
  // option is off).
  bool passesPmag(int mode, float peak) const;
  float preambleSnrDb() const { return preambleSnrDb_; }
  float levelDb() const { return levelDb_; }
  // Latest plus previous correlation of the winning hypothesis at frame start - 16 -
  // kWalshLead + o, o = 0..kWalshOffsets-1 (zero outside the candidate range): the 75 bit/s
  // multipath profile over the Walsh window, the frame start at kWalshLead + 16.
  void multipathProfile(int frameStart, float* weights) const;
  // The later of the two strongest paths of the latest frame near `position` when the frame
  // shows two clear paths at most `maxSpread` positions apart, else `position`.
  int latestPath(int position, int maxSpread) const;
  // Complex correlation of the frame's common part starting at `position` with the known
  // symbols, the input first rotated by e^(+j*n*correction) from the frame start on. The
  // common part repeats every frame, so on a steady channel consecutive frames differ only by
  // the carrier's rotation over one frame: their phase step measures the frequency without the
  // bias that an echo puts on a short-lag estimate within one frame.
  Complex commonCorrelation(const Complex* baseband, int position, float correction) const;
  // Signal-to-noise ratio per symbol of the frame's common part starting at `position`, the
  // input rotated as for commonCorrelation: the known symbols' mean over each 32-symbol
  // segment is the signal, the scatter around it the noise. -1 outside the history.
  double commonSymbolSnr(const Complex* baseband, int position, float correction) const;
  // Stored correlation (slot 0 previous, 1 latest) at a position; 0 outside 0..1023. Frames
  // start at the candidate positions 16..975 (one frame period); the positions beyond on either
  // side are correlated too, so that the paths of an echo around a frame found near either
  // edge are seen.
  float storedCorrelation(int hyp, int slot, int position) const;

 private:
  struct Peak {
    float max = 0.0f;
    int position = kFirstFramePosition;
    float min = 100000.0f;
  };
  struct Found {
    int position;
    float correction;
    float peak;
    float floor;
    float explained;
  };

  Found detect(const Complex* baseband, DisplayQueue* display);
  // Correlates every candidate start of the block turned by coarse offset `coarse` (in work_)
  // under its fine hypotheses and rolls their history; their peaks go to peaks.
  void correlateCoarse(int coarse, Peak* peaks);
  float fineFrequency(const Complex* baseband, int position) const;
  // Mode and count fields of the frame starting at `position`, read on its strongest paths.
  // Without `report` nothing goes to the display or out as an event.
  void readModeAndCount(const Complex* baseband, int position, float correction, PreambleDetection& d,
                        DisplayQueue* display, bool report = true) const;
  // The strongest path of the latest frame near `position`, and a second one if there is one:
  // returns how many (1 or 2).
  int pathPositions(int position, std::array<int, 2>& paths) const;
  // The search detector's tests of the frame's strength and carrier.
  bool passesSearchTests(const Found& f) const;
  // Sends the frame's SNR.
  void reportSnr(const Complex* baseband, const Found& f);

  static constexpr int kPositions = 1024;  // correlated positions 0..1023
  static constexpr int kHalf = kSamplesPerStep / 2;  // 960 samples of each parity

  const ModemContext& ctx_;
  // Correlation per hypothesis, slot (0 previous, 1 latest) and position.
  std::array<std::array<std::array<float, kPositions>, 2>, kHypotheses> history_{};
  int hypothesis_ = 0;
  float preambleSnrDb_ = 0.0f;
  float levelDb_ = 0.0f;

  // The first 1920 baseband samples turned by one coarse offset, split by sample parity.
  std::array<Complex, kSamplesPerStep> work_{};
  std::array<std::array<float, kHalf>, 2> splitRe_{}, splitIm_{};
  // The fine hypotheses' turn of each 8-symbol piece of a segment.
  std::array<std::array<Complex, 4>, kFineHypotheses> piecePhasor_{};
  std::array<float, kPreambleCommonSymbols> commonRe_{}, commonIm_{};
  mutable SymbolChannelFit snrFit_;  // commonSymbolSnr's working storage
};

}  // namespace rqvel

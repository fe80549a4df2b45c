// Equalisation of a data frame from channel estimates (the receiver's default equaliser for
// 150..2400 bit/s and 4800 bit/s uncoded).
//
// A decision-directed adaptive equaliser learns its taps from its own output and lags a fading
// channel: with 40 taps it cannot follow 5 Hz fading, and its feedback line is too short for a
// 5 ms echo. Here the channel itself is estimated, half-symbol spaced over 7.5 ms, from each
// probe group with the data symbols around it, and a minimum-mean-square-error DFE is computed
// from the estimate every few symbols. The frame is buffered, so every data group lies between
// two estimates and is equalised with the channel interpolated between them. Three passes:
//   A  forwards: each data group decided with the last estimate carried on along the trend of
//      the last two, then the channel fitted where the group and the probe after it arrive
//      (the decisions counting for less where the probes, equalised before the fit, came out
//      worse than designed);
//   B  every group again with the channel interpolated between the estimates on both sides;
//   C  the channel refitted around each probe group with B's decisions, and the frame
//      equalised once more: these outputs are the frame's.
// The fits are linear MMSE ones with the long-run delay profile as the prior (taps where the
// channel has no path stay near 0), on the decided symbols' expected values (a doubtful
// decision counts for little), and the noise is measured on their residuals. B and C use the
// fits smoothed across groups (estimate_smoother). An estimate used away from where it was
// measured counts the channel's drift since as noise in the DFE's design. The feedback line
// takes out each decided symbol's expected value, not the hard decision, and the DFE is
// designed for the doubt that leaves: a wrong hard decision fed back doubles the interference
// it was to remove, and in a fade the errors it caused fed the fits and the fits the errors.
// Each output comes
// with the DFE's mean square error, scaled up where the probes came out worse, which scales
// its soft bits. The frame is turned back by a carrier offset followed from the fits' common
// turn, and the window follows the response's centre.
//
// Interface (receive thread):
//   start(x, known)          data-state entry: x is the frame pointer of the last preamble frame
//                            (symbol k near x + 2k, the strongest path about 16 samples in),
//                            known its 480 symbols; places the channel window and makes the
//                            first estimate. False when the preamble gave no usable estimate.
//   windowOffset()           samples from a symbol's place (x + 2k) to its channel window
//   walk(r, symbols, ...)    one frame; r = frame pointer + windowOffset(), readable up to
//                            r[2 * 479 + kChannelTaps]; with a record, what a turbo iteration
//                            needs to walk the frame again goes there. With `margins`, r is
//                            readable kChannelTaps further on either side, and a path found
//                            there (path_search.h) in frames in a row moves the window to
//                            take it in
//   shiftWindow(samples)     the frame pointer moved by `samples` (timing follower)
//   rebase(samples)          the frame pointer moved by `samples` to follow the window
//   setSecondWalk(on), secondWalk(out), releaseHeld(out), dropHeld()
//                            frames held for a second walk (below)
#pragma once

#include <array>

#include "../modem_types.h"
#include "channel_estimator.h"
#include "demapper.h"
#include "estimate_frame.h"
#include "estimate_smoother.h"
#include "mmse_dfe.h"

namespace rqvel {

class EstimateEqualiser {
 public:
  static constexpr int kFrameSymbols = 480;
  // The DFE is computed anew every this many symbols, from the channel interpolated to the
  // middle of the stretch.
  static constexpr int kRedesignSymbols = 16;
  // Below this the DFE's error is not believed: estimation error and the decisions fed back
  // add their own.
  static constexpr float kMinMse = 0.003f;

  struct Symbol {
    bool known = false;
    Complex value;  // a known symbol (scrambled), or the scrambler phasor of a data symbol
  };
  struct Output {
    Complex y;        // equaliser output, symbol scale (a symbol is about gain * its point)
    float mse = 1.0f;  // the DFE's mean square error for this symbol (with the floor)
    float gain = 0.0f;
    // Known symbols only: the output of the forward pass, whose estimate had not yet seen
    // them. The final outputs come from fits that include the symbol itself and agree with it
    // even on noise alone; this one judges the channel as the adaptive DFE's a-priori error does.
    Complex check;
    float checkGain = 0.0f;
  };

  bool start(const Complex* x, const Complex* known);
  int windowOffset() const { return offset_; }
  void walk(const Complex* input, const Symbol* symbols, int groups, int data, int probe, DemapperKind kind,
            Output* out, EstimateFrame* record = nullptr, bool margins = false);
  void shiftWindow(int samples);
  // The frame pointer moved by `samples` and the window offset the other way: the same samples
  // in the window, nothing to shift.
  void rebase(int samples) { offset_ -= samples; }

  // The second walk (4800 bit/s, which has no decoder to iterate with): each frame's outputs are
  // held until the next frame has been walked, and the held frame is then walked again with the
  // channel refitted on the first walk's decisions of both frames and smoothed across the frame
  // end, its later symbols (the next frame's first ones included) taken out as the first walk
  // decided them, and the frame before as its own second walk left it; then refitted on these
  // decisions and walked again, a few times (kSecondWalkPasses). A symbol's decision is always
  // its last walk's output, never its own earlier value. With it on, each walk keeps its frame;
  // secondWalk() hands out the frame before (false when there is none), releaseHeld() the newest
  // frame's first-walk outputs (nothing follows it), dropHeld() forgets both.
  void setSecondWalk(bool on) {
    secondWalk_ = on;
    dropHeld();
  }
  bool secondWalk(Output* out);
  bool releaseHeld(Output* out);
  void dropHeld() { held_.valid = latest_.valid = haveWalkedTail_ = false; }

  // Whether the DFE is designed for its feedback's doubt exactly (the default) or with the doubt
  // taken as white noise (designMmseDfe): where turbo iterations walk the frame again, the first
  // walk takes the cheaper design.
  void setExactDoubt(bool exact) { exactDoubt_ = exact; }

  float noise() const { return noise_; }
  const ChannelTaps& latest() const { return previous_.h; }

 private:
  // centre: the symbol time an estimate stands for, relative to the frame's symbol 0.
  using Estimate = TimedTaps;
  TapPowers precision() const;
  // The profile with the taps that do not stand clear of its own noise at 0.
  TapPowers significantProfile() const;
  // The delay profile, noise and drift from the preamble frame's pieces, with the channel window
  // at r (false when there is too little to fit); previous_ and previousBefore_ get the last
  // two pieces.
  bool measurePreamble(const Complex* r, const Complex* known, double& residual, int& freedom);
  void updateProfile(const ChannelTaps& h, const TapPowers& power, float weight);
  // The profile scaled to the power the frame's samples r[0 .. 2n) hold beyond the noise.
  void anchorProfile(const Complex* r, int n);
  // Where the energy of a symbol arrives in its window, in symbols: from the profile.
  void placeEnergy();
  // The channel at t carried on along the trend of the last two estimates.
  static ChannelTaps extrapolate(const Estimate& before, const Estimate& last, float t);
  // Each of e[0..count) (this frame's fits in time order) replaced by its line through its
  // neighbours, the previous frame's last fits included; `measure` lets these fits choose the
  // reach.
  void smooth(Estimate* e, int count, bool measure);
  // Each data group's error scaled up by how far the probes on either side of it came out
  // worse than designed; `before` is the ratio of the probes before the first group, and the
  // last group's is returned.
  static float calibrate(const Complex* scrambler, Output* out, int groups, int data, int probe, float before);
  // Carrier offset from the turn between a frame's successive fits e[0..count).
  void followCarrier(const Estimate* e, int count);
  // Moves the window so that the response's centre stays near its middle.
  void recentre();
  // The frame's samples (input, with margins, turned as the walk turned them from `phase` at
  // `frequency`) searched for a path outside the window; see walk().
  void lookOutside(const Complex* input, double phase, float frequency, const Complex* s, int n, int group);
  // Mean error power of the symbols fed back while deciding symbols c..end-1 (soft: their
  // expected values; known ones and the previous frame's count as sure). Symbols from c on are
  // not yet decided in this pass: `undecided` stands for them when >= 0, else their value from
  // the pass before.
  static float pastDoubt(const bool* known, const Complex* soft, int c, int end, float undecided);
  // Mean error power of the later symbols in the windows of symbols c..end-1 as s holds them:
  // known ones (0), those an earlier pass decided (their expected values), and 1 for none.
  static float futureDoubt(const Complex* s, int c, int end);
  // What a pass over a frame reads and writes: s and soft point at the frame's symbol 0 and
  // reach kChannelSpan either side of it.
  struct FrameSymbols {
    Complex* s;
    Complex* soft;
    const bool* known;
    const Complex* scrambler;
    float noise, drift;
    bool exactDoubt;
  };
  void equalise(const FrameSymbols& f, const Complex* r, const Estimate* e, int count, int groups, int data, int probe,
                DemapperKind kind, Output* out) const;

  static constexpr int kMaxGroups = 12;
  // A frame as its first walk left it, for the second walk: what a turbo iteration keeps of it,
  // and what the second walk needs besides.
  struct HeldFrame {
    bool valid = false;
    EstimateFrame frame;
    // The frame's symbols with kChannelSpan either side, as the first walks decided them (the
    // later ones once the next frame has been walked; 0 until then).
    std::array<Complex, kChannelSpan + kFrameSymbols + kChannelSpan> s, soft;
    // The fits as measured: the frame before's last ones, this frame's, the next frame's first
    // ones (in this frame's window, carrier turn and time).
    std::array<Estimate, 2 * SmoothingReach::kMaxReach + kMaxGroups> fits;
    int before = 0, after = 0;
    float frequency = 0.0f;  // the carrier offset followed when it was walked
    int movedBefore = 0;     // samples the window moved from the frame before's to this one's
    std::array<Output, kFrameSymbols> out;
  };
  // The next frame (just walked, samples from the held frame's window) in the held frame's terms.
  void attachNext(HeldFrame& h, const Complex* s, const Complex* soft, const Estimate* fits, int count) const;

  // What the feedback line takes out (known symbols, and the decided ones' expected values):
  // history, the frame, and room for the next frame's first symbols (unknown: 0) that the last
  // probe group's fit reaches into.
  std::array<Complex, kChannelSpan + kFrameSymbols + kChannelSpan> symbols_{};
  // The same, each decided symbol's expected value taken with the error its probes showed (what
  // the fits use).
  std::array<Complex, kChannelSpan + kFrameSymbols + kChannelSpan> soft_{};
  std::array<bool, kFrameSymbols> known_{};
  std::array<Complex, kFrameSymbols> scrambler_{};
  Estimate previous_, previousBefore_;
  // The previous frame's last fits as measured (before smoothing), oldest first.
  std::array<Estimate, SmoothingReach::kMaxReach> history_{};
  int historyCount_ = 0;
  SmoothingReach smoothing_;
  float lastProbeRatio_ = 1.0f;
  float doubt_ = 0.0f;  // the forward pass's mean error power of its last decided symbols
  std::array<Complex, 2 * kFrameSymbols + kChannelTaps> turned_{};
  float frequency_ = 0.0f;  // carrier offset followed, radians per symbol
  double phase_ = 0.0;      // its phase at the next frame's first sample
  float noise_ = 1.0f;       // what the fits leave unexplained, wrong decisions included
  float knownNoise_ = 1.0f;  // the same where only known symbols reach
  float drift_ = 0.0f;  // relative error power per symbol squared of a held estimate
  TapPowers profile_{};
  TapPowers unbiased_{};  // the same from least-squares taps, which no prior holds down
  float profileBias_ = 0.0f;  // the spread of the profile's noise (see kSignificance)
  int offset_ = 0;
  int lead_ = 0;            // symbols before a symbol's energy begins in its window
  int tail_ = 0;            // symbols to its last part with energy
  float centroid_ = 0.0f;   // symbols to the centre of its energy
  bool exactDoubt_ = true;
  bool secondWalk_ = false;
  // Frames in a row that found a path outside the window, and where the last one found it.
  int strongFrames_ = 0, likelyFrames_ = 0, outsideLag_ = 0;
  HeldFrame held_, latest_;
  int moved_ = 0;  // samples the window has moved since the newest frame was kept
  // The second walk's decisions of the last symbols it walked (what the next one feeds back
  // first), valid when they belong to the frame before the held one.
  std::array<Complex, kChannelSpan> walkedTail_{};
  // And its fits as measured of its last groups, and its estimate at its last probe group, in
  // the window and time of the frame after it.
  std::array<Estimate, SmoothingReach::kMaxReach> walkedFits_{};
  int walkedCount_ = 0;
  Estimate walkedLast_;
  bool haveWalkedTail_ = false;
};

}  // namespace rqvel

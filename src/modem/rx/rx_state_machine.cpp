#include "rx_state_machine.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "../mode_table.h"

namespace rqvel {
namespace {

// Symbols per second over the noise bandwidth the SNR is quoted in (3 kHz).
constexpr double kSymbolToBandwidth = 2400.0 / 3000.0;
// The equaliser decides each symbol on the path its window is placed on, 16 samples (8
// symbols) into its 32-sample feed-forward window. Placed on the later of two paths, the earlier
// path's copies of the symbols already decided are post-cursor echoes the feedback taps cancel;
// placed on the earlier one, the later path's copy of every symbol arrives together with the
// next symbols' early copies, and only the feed-forward taps can sort that out (badly near the
// rows' SNRs). The preamble is found on the strongest path, so with two clear paths no further
// apart than the window's first half the data state starts on the later one. Measured on
// `poor` against the strongest path (bit errors in the messages that arrived, same seeds):
// 2400 BPS SHORT at 25 dB 4851 -> 1879, 2400 BPS LONG at 18 dB 1244 -> 835, 1200 BPS LONG at
// 11 dB 150 -> 32, 600 BPS LONG at 7 dB 46 -> 36.
constexpr int kCursorSamples = 16;
constexpr float kSnrCeilingDb = 99.0f;
constexpr float kSnrFloorDb = -99.0f;
// A tracked count of 0 ends the countdown early only this close to the expected end, and only
// right after a frame read as 1: on a fading multipath channel a single frame's count field is
// sometimes misread, and a lone 0 would start the data state too soon (a dozen frames in the
// middle of a long preamble, or one frame at its end, which is enough to lose the message).
constexpr int kLastFramesReadEarly = 2;
// Countdown frames that confirm the sync's count. Once they have, the count is not moved: a
// misread pair of counts near the end ("1, 0" on the frames of 3 and 2) no longer ends the
// preamble early, nor does a run of misreads move it.
constexpr int kConfirmingReads = 3;
// Countdown frames that must read the sync's mode and the expected count for a long preamble
// joined after its minimum countdown to be taken.
constexpr int kLateJoinConfirmations = 8;
// Frames in a row, off from the expected count by the same amount, that move an unconfirmed count.
constexpr int kChainReads = 3;
// The frame-to-frame frequency measurement replaces the preamble detector's only when the
// frames' phase steps agree (a fast fade or noise leaves them scattered) and when the step is
// well inside the half turn per frame it can tell apart (2.5 Hz).
constexpr double kMinRotationCoherence = 0.5;
constexpr double kMaxRotationStep = 0.8 * M_PI;
// A long preamble's frame train is read together over this many steps, from this many reads at
// one place (within this many samples: near the noise its reads lay a sample apart at most)
// and carrier; its counts' evidence must reach this much a read and this many times that of
// any other count.
constexpr long kTrainSteps = 8;
constexpr int kMinTrainReads = 4;
constexpr int kMaxTrainGaps = 2;
constexpr int kTrainPositionSlack = 8;
constexpr float kMinTrainEvidence = 4.0f;
constexpr float kMinTrainMargin = 1.5f;
// Modes that differ in one of their two fields share half their evidence: near the noise the
// mode sent stands above the others by less than it does on one clear frame.
constexpr float kMinTrainModeMargin = 1.25f;
// Frames apart that two consistent preamble reads may be for a sync (see pairFor).
constexpr long kMaxReadGap = 4;
// Samples two reads of one preamble's frames may lie apart: the strongest path of a 5 ms echo
// (24 samples) takes turns with the other, and a clock offset moves the frames a little.
constexpr int kHeardPositionSlack = 32;
// Hertz two reads of one preamble's frames may differ by: a frame's estimate in a fade or near
// the noise is a few hertz off now and then.
constexpr float kMaxReadCarrierGapHz = 12.5f;
// The share of its energy each frame of a sync's pair must have explained, and both together.
// The search scores a position over the latest frame and the one before, so a strong frame
// carries the next one's read at the same place (false pairs on speech and noise were almost
// all of that kind: the second read explained 0.03 to 0.06). Of the sums, noise and speech
// reached 0.28 at most over eight hours, and the pairs of real preambles at 6 dB below their
// rows fell below 0.2 one time in a hundred (75 BPS LONG on 5 ms / 5 Hz at -4 dB).
constexpr float kMinReadExplained = 0.05f;
constexpr float kMinPairExplained = 0.2f;
// A pair this strong is taken on its counts' evidence over both frames (see pairFor), when the
// count field of one of them at least came through.
constexpr float kMinStrongReadExplained = 0.15f;
constexpr float kMinStrongPairExplained = 0.6f;
constexpr float kMinCountShare = 0.2f;
// The countdown's frames and the sync's take another mode than the sync's when they favour it
// by this much.
constexpr float kMinOverturningModeMargin = 1.5f;
// The countdown's frames name the mode and counts expected clearly when each field gives them
// this much over its median on average (noise about 1.4), over at least this many frames.
// Frames near the noise explain less than this of their energy on average (white noise at -11
// dB about 0.1; 6 dB below the rows on the fading channels most frames 0.2 to 0.6).
constexpr float kMinHeldModeEvidence = 2.0f;
constexpr float kMinHeldCountEvidence = 2.5f;
constexpr float kNearNoiseExplained = 0.2f;
constexpr int kMinHeldFrames = 6;
// Frames whose count evidence together may move the countdown's count.
constexpr int kMinCountEvidenceFrames = 4;
// A countdown frame's field that misread the value expected still agrees with it when that
// value's correlation is this far above the noise (the field's median) and this close to the
// one read.
constexpr float kMinAgreeingEvidence = 3.0f;
constexpr float kMinAgreeingShare = 0.5f;
// A countdown frame explaining less than this of its energy was not heard.
constexpr float kFaintFrameExplained = 0.1f;
// A single frame this clear is a sync on its own (see isPlainFrame).
constexpr float kMinPlainFrameExplained = 0.5f;
constexpr float kMinPlainCountShare = 0.5f;
// A mode is read clearly when its fields correlated this many times as strongly as any other's.
constexpr float kMinClearModeMargin = 2.0f;
// The decoder's agreement on a block above which the carrier decision keeps the reception.
constexpr float kDecodingAgreement = 0.5f;
// The share of a block's known symbols wrong in sign at or below which its carrier is kept: 30 %,
// or more where the block holds so many that noise (a fair coin on each) could not come that low,
// six of its standard deviations below one half. A long-interleave block holds 3840 to 5760 (on
// noise 0.47 at the least), and 150 to 600 BPS LONG on 5 ms / 5 Hz lost messages to faded blocks
// at 0.30 to 0.39 whose neighbours the decoder came through.
constexpr float kCarrierSignErrors = 0.3f;
constexpr float kNoiseDeviations = 6.0f;
float maxCarrierSignErrors(int knownSymbols) {
  if (knownSymbols <= 0) return kCarrierSignErrors;
  const float noiseFloor = 0.5f - kNoiseDeviations * 0.5f / std::sqrt(static_cast<float>(knownSymbols));
  return std::max(kCarrierSignErrors, noiseFloor);
}
// Frames of the countdown whose carrier estimates are enough for a median.
constexpr int kMinFramesForMedian = 5;
// The equaliser output's SNR against the channel's SNR in 3 kHz, measured on white noise at
// 2400 BPS SHORT and 600 BPS SHORT (mean of both, four noise seeds) with the AGC at its
// start-up setting (2): below about 10 dB it reads 1 to 2 dB low (the decision-directed
// updates add noise of their own), above ~15 dB it falls behind by the equaliser's own
// misadjustment (about 23.6 dB at 25 dB). Readings in between are
// interpolated; beyond the ends the end segments are extended. Without AGC the reading depends
// a little on the input level, because on a clean channel the RLS restarts every block from a
// fixed diagonal.
struct SnrCalibrationPoint {
  double measuredDb, trueDb;
};
constexpr SnrCalibrationPoint kSnrCalibration[] = {
    {-1.73, 0.0}, {3.77, 5.0}, {8.74, 10.0}, {13.42, 15.0}, {18.51, 20.0}, {23.59, 25.0},
};
// The same for the channel-estimate equaliser (its outputs on the probes, whose fits have seen
// them, so no decision noise and no lag): it reads the true SNR within 0.2 dB.
constexpr SnrCalibrationPoint kEstimateSnrCalibration[] = {
    {0.16, 0.0}, {5.0, 5.0}, {10.07, 10.0}, {15.15, 15.0}, {20.12, 20.0}, {24.99, 25.0},
};

// The Walsh figure against the true SNR in 3 kHz on white noise at 75 BPS SHORT (four noise
// seeds). It levels off above about 15 dB, where the other patterns' share of the signal
// outweighs the noise, so it is not quoted above 20 dB.
constexpr SnrCalibrationPoint kWalshCalibration[] = {
    {-6.07, 0.0}, {-2.52, 5.0}, {-0.73, 10.0}, {0.10, 15.0},
};
constexpr double kWalshCeilingDb = 20.0;

// A figure as "%3.0f" prints it, without the minus sign of a value that rounds to zero.
double shownDb(float db) { return std::round(static_cast<double>(db)) + 0.0; }

template <size_t N>
double interpolate(const SnrCalibrationPoint (&table)[N], double measuredDb) {
  size_t i = 0;
  while (i + 2 < N && measuredDb > table[i + 1].measuredDb) ++i;
  const SnrCalibrationPoint a = table[i], b = table[i + 1];
  return a.trueDb + (measuredDb - a.measuredDb) * (b.trueDb - a.trueDb) / (b.measuredDb - a.measuredDb);
}

}  // namespace

bool isShortInterleaveMode(DataRateMode mode) {
  switch (mode) {
    case 0: case 2: case 4: case 6: case 8: case 10: case 12: case 13: return true;
    default: return false;
  }
}

int minimumCountdown(DataRateMode mode) { return isShortInterleaveMode(mode) ? 1 : 19; }

float snrFromSymbolSnr(double symbolSnr, bool fromEstimates) {
  if (!(symbolSnr > 0.0)) return kSnrFloorDb;
  const double measured = 10.0 * std::log10(symbolSnr * kSymbolToBandwidth);
  const double db = fromEstimates ? interpolate(kEstimateSnrCalibration, measured) : interpolate(kSnrCalibration, measured);
  if (!std::isfinite(db)) return db > 0 ? kSnrCeilingDb : kSnrFloorDb;
  return static_cast<float>(std::clamp(db, static_cast<double>(kSnrFloorDb), static_cast<double>(kSnrCeilingDb)));
}

float snrFromWalshRatio(double symbolSnr) {
  if (!(symbolSnr > 0.0)) return kSnrFloorDb;
  const double measured = 10.0 * std::log10(symbolSnr * kSymbolToBandwidth);
  if (!std::isfinite(measured)) return measured > 0 ? kWalshCeilingDb : kSnrFloorDb;
  return static_cast<float>(std::clamp(interpolate(kWalshCalibration, measured), static_cast<double>(kSnrFloorDb),
                                       kWalshCeilingDb));
}

RxStateMachine::RxStateMachine(ModemContext& ctx, RxShared& shared, PreambleDetector& detector,
                               FrequencyCorrector& corrector, DataLink& data)
    : ctx_(ctx), shared_(shared), detector_(detector), corrector_(corrector), data_(data) {}

void RxStateMachine::step() {
  ++steps_;
  switch (shared_.rxState) {
    case RX_IDLE: idleStep(); break;
    case RX_PREAMBLE: countdownStep(); break;
    default: dataStep(); break;
  }
  refreshStatus();
}

void RxStateMachine::setStatus(const char* text) { statusText_ = text; }

namespace {

// The status during the preamble's countdown.
const char* preambleCountText(int count) {
  static constexpr const char* kTexts[] = {
      "PREAM0\r\n",  "PREAM1\r\n",  "PREAM2\r\n",  "PREAM3\r\n",  "PREAM4\r\n",  "PREAM5\r\n",
      "PREAM6\r\n",  "PREAM7\r\n",  "PREAM8\r\n",  "PREAM9\r\n",  "PREAM10\r\n", "PREAM11\r\n",
      "PREAM12\r\n", "PREAM13\r\n", "PREAM14\r\n", "PREAM15\r\n", "PREAM16\r\n", "PREAM17\r\n",
      "PREAM18\r\n", "PREAM19\r\n", "PREAM20\r\n", "PREAM21\r\n", "PREAM22\r\n", "PREAM23\r\n"};
  return count >= 0 && count < 24 ? kTexts[count] : "PREAM\r\n";
}

}  // namespace

void RxStateMachine::refreshStatus() {
  if (shared_.rxState == RX_IDLE) setStatus("IDLE");
}

void RxStateMachine::setReceiveMode(DataRateMode mode) {
  shared_.rxMode = mode;
  data_.configure(mode);
}

// A sync needs two reads of one frame train: at the same place (a 5 ms echo's paths take turns
// being the strongest, and a clock offset moves the frames a little), on the same carrier, their
// counts falling by one a frame. They may be up to four frames apart: on a fading channel one
// frame of a three-frame short preamble is often unreadable (its carrier estimate lands on the
// far side of the window and its fields come out as another mode), and insisting on two
// neighbours then loses the message. Two consistent reads a few frames apart are no weaker
// evidence than two next to each other. Four is as far as a long preamble can be joined and
// still counted down far enough: on 5 ms / 5 Hz at 0 dB the count field of its first frames is
// misread now and then (75 BPS LONG read 22, 22, 4, 10, 19, 18 on frames 23 to 18: joined on 18
// after the neighbours 19 and 18, and abandoned). A frame that drifts across the edge of the
// search range is seen as its neighbour at the other edge, one count away.
namespace {

ModeEvidence sumOf(const ModeEvidence& a, const ModeEvidence& b) {
  ModeEvidence sum;
  for (size_t m = 0; m < sum.size(); ++m) sum[m] = a[m] + b[m];
  return sum;
}

// Whether one mode that goes with the count stands clearly above every other (a sync taken on
// little evidence of its counts needs that of its mode: a 2400 BPS LONG preamble whose first two
// frames read counts 16 and 0 and modes 75 and 1200 BPS SHORT was taken for 1200 BPS SHORT).
bool modeIsClear(const ModeEvidence& evidence, int count, float margin = kMinClearModeMargin) {
  float best = 0.0f, second = 0.0f;
  for (int m = 0; m <= kMode4800Uncoded; ++m) {
    if (!countFitsMode(m, count)) continue;
    const float p = evidence[m];
    if (p > best) second = best, best = p;
    else if (p > second) second = p;
  }
  return best > margin * second;
}

}  // namespace

// The count fields of a single frame (40 ms) fade out on 5 ms / 5 Hz while its common part
// (120 ms) still correlates strongly: 2400 BPS SHORT missed one message in a hundred there at 12
// dB, read 0 and 1, or 18 and 1, on the frames of 2 and 1. A pair of strong frames (together
// explaining over 60 % of their energy, which neither noise nor speech came near) is taken with
// the counts whose fields correlated most strongly over both frames, provided the count field of
// one of them came through: with both faded the evidence is noise (0 and 1 read on the frames of
// 1 and 0 started the data a frame early).
RxStateMachine::Pair RxStateMachine::pairFor(const FrameRead& read) const {
  for (const FrameRead& r : recentReads_) {
    const long elapsed = read.step - r.step;
    if (elapsed < 1 || elapsed > kMaxReadGap || r.count < 0) continue;
    int apart = read.position - r.position;
    const int slip = apart > kBasebandBlock / 2 ? 1 : apart < -kBasebandBlock / 2 ? -1 : 0;
    apart -= slip * kBasebandBlock;
    if (std::abs(apart) > kHeardPositionSlack || std::abs(read.hz - r.hz) > kMaxReadCarrierGapHz) continue;
    if (std::min(r.explained, read.explained) < kMinReadExplained || r.explained + read.explained < kMinPairExplained)
      continue;
    const int fall = static_cast<int>(elapsed) + slip;
    if (r.count - read.count == fall) return Pair{&r, r.count, read.count};
    if (std::min(r.explained, read.explained) < kMinStrongReadExplained ||
        r.explained + read.explained < kMinStrongPairExplained ||
        std::max(r.countShare, read.countShare) < kMinCountShare)
      continue;
    int best = -1;
    float bestPower = 0.0f;
    for (int c = std::max(fall, 0); c < kPreambleCounts; ++c) {
      const float power = r.countPower[c] + read.countPower[c - fall];
      if (power > bestPower) best = c, bestPower = power;
    }
    if (best >= 0 && modeIsClear(sumOf(r.modePower, read.modePower), best)) return Pair{&r, best, best - fall};
  }
  return Pair{};
}

namespace {

// Powers over the median of their own set: a field read on noise alone gives about 1 for every
// value, the value sent stands out by the field's signal-to-noise ratio, whatever the level.
template <size_t N>
std::array<float, N> overMedian(const std::array<float, N>& powers) {
  std::array<float, N> sorted = powers;
  std::nth_element(sorted.begin(), sorted.begin() + N / 2, sorted.end());
  const float median = sorted[N / 2];
  std::array<float, N> scaled{};
  if (!(median > 0.0f)) return scaled;
  for (size_t i = 0; i < N; ++i) scaled[i] = powers[i] / median;
  return scaled;
}

}  // namespace

// Near the noise a single frame's count field is misread one time in three and the search's
// strength tests fail on most frames (75 BPS LONG on white noise at -11 dB: 7 messages in 10
// missed, the pair found a dozen frames late or not at all). Its best position is still the
// frame's, and a long preamble repeats it 24 times: reads at one place and carrier over the
// last steps, read together under each count the latest frame may carry (the counts falling by
// one a frame), give the count of the whole train with the evidence of all its count fields.
// The reads must lie close and follow one another with at most two steps missing: keyed tones
// now and then put their best position within 30 samples and 25 Hz on four steps of eight,
// with counts to match (four false syncs in 24 hours of the CW and RTTY mix); a preamble near
// the noise lay within a sample and 5 Hz and missed one step at most when its train was taken
// (75 BPS LONG on white noise at -12 dB).
RxStateMachine::Train RxStateMachine::trainOf(const FrameRead& latest) const {
  Train t;
  for (const FrameRead& r : trainReads_) {
    const long elapsed = latest.step - r.step;
    if (r.step < 0 || elapsed < 0 || elapsed >= kTrainSteps) continue;
    if (std::abs(r.position - latest.position) > kTrainPositionSlack) continue;
    if (std::abs(r.hz - latest.hz) > kMaxReadCarrierGapHz) continue;
    t.reads[t.n++] = &r;
    t.span = std::max(t.span, static_cast<int>(elapsed));
  }
  for (int i = 0; i < t.n; ++i) {
    const FrameRead& r = *t.reads[i];
    const auto counts = overMedian(r.countPower);
    const int elapsed = static_cast<int>(latest.step - r.step);
    for (int c = 0; c + t.span < kPreambleCounts; ++c) t.counts[c] += counts[c + elapsed];
    const auto scaled = overMedian(r.modePower);
    for (size_t m = 0; m < t.modes.size(); ++m) t.modes[m] += scaled[m];
  }
  for (int c = 1; c + t.span < kPreambleCounts; ++c)
    if (t.counts[c] > t.counts[t.best]) t.best = c;
  for (int c = 0; c + t.span < kPreambleCounts; ++c)
    if (c != t.best) t.second = std::max(t.second, t.counts[c]);
  return t;
}

bool RxStateMachine::Train::isClear() const {
  return n >= kMinTrainReads && n + kMaxTrainGaps > span && counts[best] >= kMinTrainEvidence * n &&
         counts[best] >= kMinTrainMargin * second;
}

// A pair of reads near the noise now and then falls by one by chance (75 BPS LONG on white noise
// at -11 dB read 2 and 1 on its frames of 19 and 18, and the data state began at once): when
// the reads at the pair's place over the last steps, read together, give the pair's counts little
// evidence, or clearly less than other counts, they outweigh it.
bool RxStateMachine::trainDisputes(const FrameRead& latest, const Pair& pair) const {
  const Train t = trainOf(latest);
  if (t.n < kMinTrainReads || pair.count == t.best || pair.count + t.span >= kPreambleCounts) return false;
  const float own = t.counts[pair.count];
  return own < kMinTrainEvidence * t.n || t.counts[t.best] >= kMinTrainMargin * own;
}

bool RxStateMachine::syncOnFrameTrain() {
  const FrameRead& latest = trainReads_.back();
  const Train t = trainOf(latest);
  const int firstCount = t.best + t.span;
  if (firstCount <= 2 || !t.isClear() || !modeIsClear(t.modes, firstCount, kMinTrainModeMargin)) return false;
  ModeEvidence raw{};
  for (int i = 0; i < t.n; ++i) raw = sumOf(raw, t.reads[i]->modePower);
  const FrameRead earliest = *t.reads[0];
  const FrameRead last = latest;
  syncOn(last, Pair{&earliest, firstCount, t.best}, &raw);
  return true;
}

// Whether a countdown frame's field names the value expected. Near the noise a field is misread
// now and then while the value sent still correlates well above the noise (75 BPS LONG on white
// noise at -11 dB: one frame in four or five misread its count, and a few in a row ended the
// countdown): such a read is not held against the preamble. A field that names another value
// clearly is still an error, and so is noise, whose fields the expected value leads one time in
// eight or so.
namespace {

template <size_t N>
bool fieldAgrees(const std::array<float, N>& powers, int expected, int read) {
  if (read < 0 || expected < 0 || expected >= static_cast<int>(N)) return false;
  if (read == expected) return true;
  const auto scaled = overMedian(powers);
  return scaled[expected] >= kMinAgreeingEvidence && scaled[expected] >= kMinAgreeingShare * scaled[read];
}

}  // namespace

// The mode of a preamble whose frames were read so far: the one whose D1 D2 fields correlated
// most strongly over all of them, of those that go with its counts (counts above 2 only with
// long interleave); -1 when there is no evidence. Single frames are misread on a fading channel
// (one frame of 75 BPS SHORT on 5 ms / 5 Hz at 1 dB in three read its mode right, every one its
// count), and a sync that asked each of two frames to read the same mode missed one short
// preamble in twenty there.
int modeByEvidence(const ModeEvidence& evidence, int highestCount) {
  int best = -1;
  for (int m = 0; m <= kMode4800Uncoded; ++m)
    if (countFitsMode(m, highestCount) && evidence[m] > 0.0f && (best < 0 || evidence[m] > evidence[best])) best = m;
  return best;
}


// The minimum countdown asks that a long preamble was heard for most of its frames before the
// data. Frames read at the sync's place on the steps just before it were heard, though a fade
// misread their mode or count fields: on 5 ms / 5 Hz at 0 dB a 75 BPS LONG preamble read 21,
// 22, 21 (as 300 BPS LONG), 19, 18 on its frames 22 to 18, synced on 19 and 18 and was given up
// for 18 counted frames, with the message decodable behind it.
int RxStateMachine::framesHeardBefore(long from, int position, int limit) const {
  int heard = 0;
  for (long step = from - 1; heard < limit && step >= from - limit; --step) {
    const bool found = heardAt(step, position);
    // Near the noise a frame's best position is now and then elsewhere; the frames around it
    // were still heard.
    if (!found && !(step - 1 >= from - limit && heardAt(step - 1, position))) break;
    heard += found;
  }
  return heard;
}

bool RxStateMachine::heardAt(long step, int position) const {
  for (const auto* reads : {&recentReads_, &trainReads_})
    for (const FrameRead& r : *reads)
      if (r.step == step && std::abs(r.position - position) <= kHeardPositionSlack) return true;
  return false;
}

RxStateMachine::FrameRead RxStateMachine::readOf(const PreambleDetection& d, long step) {
  return FrameRead{d.mode,     d.count,      step,         d.frame,          correctionToHz(d.freqCorrection),
                   d.explained, d.countShare, d.modePower, d.countPower, d.freqCorrection,
                   d.peak};
}

RxStateMachine::FrameRead RxStateMachine::remember(const PreambleDetection& d) {
  const FrameRead read = readOf(d, steps_);
  std::rotate(recentReads_.begin(), recentReads_.begin() + 1, recentReads_.end());
  recentReads_.back() = read;
  return read;
}

void RxStateMachine::idleStep() {
  bestPeak_ = 0.0f;
  shared_.freqCorrection = 0.0f;
  expectedCount_ = -1;
  countedBlocks_ = 0;
  const PreambleDetection d = detector_.search(shared_.baseband.data(), &shared_.display1);
  const bool plainWaiting = plain_.step == steps_ - 1;
  const int at = d.frame >= 0 ? d.frame : d.weak;
  if (at >= 0) {
    FrameRead read = readOf(d, steps_);
    read.position = at;
    std::rotate(trainReads_.begin(), trainReads_.begin() + 1, trainReads_.end());
    trainReads_.back() = read;
  }
  if (d.frame >= 0) {
    const FrameRead read = remember(d);
    const Pair pair = pairFor(read);
    if (pair.first && !trainDisputes(trainReads_.back(), pair)) {
      syncOn(read, pair);
      return;
    }
    // A plain frame syncs on its own one block later, unless a pair has formed by then; the
    // last one (count 0) has no later block before the data.
    if (isPlainFrame(read)) {
      plain_ = read;
      // Synced on the read itself, not on plain_, which the sync clears.
      if (read.count == 0) syncOn(read, Pair{&read, 0, 0});
      return;
    }
  }
  if (plainWaiting) {
    const FrameRead alone = plain_;
    syncOn(alone, Pair{&alone, alone.count, alone.count - 1});
    return;
  }
  if (at >= 0) syncOnFrameTrain();
}

// One frame can be enough: on 5 ms / 5 Hz the fading takes two of a short preamble's three frames
// now and then even at 12 dB (three messages in a thousand missed there with pairs alone). A
// frame that explains half its energy (noise and speech never passed 0.21), whose count field
// came through as strongly as its common part and whose mode fields name one mode clearly is a
// preamble frame.
bool RxStateMachine::isPlainFrame(const FrameRead& read) const {
  if (read.explained < kMinPlainFrameExplained || read.countShare < kMinPlainCountShare || read.count < 0) return false;
  return modeIsClear(read.modePower, read.count);
}

// Both reads are copied first: either may be one of the stored reads the sync clears.
void RxStateMachine::syncOn(const FrameRead& latest, const Pair& pair, const ModeEvidence* trainEvidence) {
  const bool alone = pair.first == &latest;
  const FrameRead d = latest;
  const FrameRead first = *pair.first;
  const ModeEvidence evidence =
      trainEvidence ? *trainEvidence : alone ? d.modePower : sumOf(first.modePower, d.modePower);
  const int firstCount = pair.firstCount;
  const int mode = modeByEvidence(evidence, firstCount);
  if (mode < 0 || !detector_.passesPmag(mode, d.peak)) return;
  plain_ = FrameRead{};
  const int heard = framesHeardBefore(first.step, d.position, kPreambleCounts - 1 - firstCount);
  const int frames = firstCount - pair.count;
  recentReads_ = {};
  lastDetectMode_ = mode;
  syncCount_ = firstCount;
  syncEvidence_ = evidence;
  modeEvidence_ = {};
  shared_.freqCorrection = d.correction;
  expectedCount_ = pair.count;
  lastTrackedCount_ = pair.count;
  bestPeak_ = d.peak;
  chosenPosition_ = d.position;
  confirmedPosition_ = d.position;
  setReceiveMode(mode);
  ctx_.emitValue(EV_FREQ_ERROR, d.hz);
  ctx_.emit(EV_RX_SYNC, nullptr);
  preambleErrors_ = 0;
  evidenceFrames_ = 0;
  modeFieldEvidence_ = countFieldEvidence_ = explainedSum_ = 0.0f;
  startCountEvidence(alone ? nullptr : &first, d, pair);
  confirmedReads_ = 0;
  chainReads_ = 0;
  otherModeReads_ = 0;
  lastCommonPosition_ = -1;
  rotationSum_ = Complex(0.0f, 0.0f);
  rotationMagnitude_ = 0.0;
  frameCorrectionCount_ = 0;
  recordFrameCorrection(d.correction);
  measureFrameRotation();
  shared_.rxState = RX_PREAMBLE;
  logPreambleFound();
  // A sync on two reads some frames apart was found on the earlier one: the frames between
  // count towards a long preamble's minimum countdown, as after a sync on the earlier read and
  // its neighbour (none for neighbours). 2400 BPS LONG on 2 ms / 5 Hz at 28 dB read frames 23,
  // 22 and 20 as other modes, synced on 21 and 18, and was given up for 18 counted frames.
  countedBlocks_ = frames - 1 + heard;
  // Synced on the last frame (its neighbour or the one before that unreadable): the data
  // follows right after it, so there is no countdown left to run.
  if (expectedCount_ == 0) {
    countedBlocks_ = frames + heard;
    enterDataState();
  }
}

void RxStateMachine::logPreambleFound() {
  ctx_.emitStampedText("Frame Start Position = %i\r\n", framePosition_);
  ctx_.emitStampedText("Preamble Found\r\n");
  ctx_.emitStampedText("Preamble Autobaud: %s\r\n", modeParams(shared_.rxMode).name);
  const float squelch = ctx_.options.squelchLevel.load();
  if (squelch == 10.0f) ctx_.emitStampedText("SQUELCH HIGH\r\n");
  else if (squelch == 9.0f) ctx_.emitStampedText("SQUELCH LOW\r\n");
  else if (squelch < 9.0f) ctx_.emitStampedText("SQUELCH OFF\r\n");
  ctx_.emitStampedText("Preamble Freq. Error: (%3.1f hz.)\r\n", correctionToHz(shared_.freqCorrection));
  ctx_.emitStampedText("Preamble SNR: (%3.0f db)\r\n", shownDb(detector_.preambleSnrDb()));
}

void RxStateMachine::countdownStep() {
  if (expectedCount_ == 22) ctx_.emitStampedText("PREAM%i\r\n", expectedCount_ + 1);
  if (isShortInterleaveMode(shared_.rxMode) && expectedCount_ == 1) ctx_.emitStampedText("PREAM%i\r\n", 2);
  ctx_.emitStampedText("PREAM%i\r\n", expectedCount_);
  if (expectedCount_ >= 1 && expectedCount_ <= 22) ++countedBlocks_;
  if (expectedCount_ == 1) {
    setStatus("DATA");
  } else {
    setStatus(preambleCountText(expectedCount_));
  }
  --expectedCount_;

  const PreambleDetection d = detector_.track(shared_.baseband.data(), &shared_.display1);
  if (takeOtherPreamble(d)) return;
  followFrameSlip(d);
  adoptConsistentMode(d);
  followCountChain(d);
  followCountEvidence(d);
  // A frame that explains next to nothing of its energy was not heard (a fade, or the end of
  // a transmission): one error, not one for each of its fields, so that a long preamble
  // survives a fade of about a second. 75 BPS LONG on `poor`, messages missed in 1000: -4 dB 89
  // -> 25, -2 dB 17 -> 3, -1 dB 4 -> 0.
  const bool faint = d.explained < kFaintFrameExplained;
  const bool modeRead = fieldAgrees(d.modePower, lastDetectMode_, d.mode);
  const bool countRead = fieldAgrees(d.countPower, expectedCount_, d.count);
  if (!modeRead) {
    ++preambleErrors_;
    ctx_.emitStampedText("Preamble errors: %i\r\n", preambleErrors_);
  }
  if (!countRead && !(faint && !modeRead)) {
    ++preambleErrors_;
    ctx_.emitStampedText("Preamble errors: %i\r\n", preambleErrors_);
  }
  if (preambleErrors_ > 6) ctx_.emitStampedText("Preamble errors: %i\r\n", preambleErrors_);
  if (modeRead && countRead) {
    preambleErrors_ = 0;
    if (d.position >= 0) recordFrameCorrection(d.freqCorrection);
    if (d.position >= 0) confirmedPosition_ = d.position;
  }

  recordFieldEvidence(d);
  const bool tooSoon = evidenceFrames_ < kMinHeldFrames && nearTheNoise();
  if (static_cast<float>(preambleErrors_) > ctx_.options.preambleErrorLimit.load() && !tooSoon && !fieldsStillAgree()) {
    abandonCountdown();
    return;
  }
  if (d.peak > 1.5f * bestPeak_ && d.position >= 0 && modeRead && countRead) {
    bestPeak_ = d.peak;
    chosenPosition_ = d.position;
    confirmedPosition_ = d.position;
    shared_.freqCorrection = (shared_.freqCorrection + d.freqCorrection) / 2.0f;
    ctx_.emitStampedText("Preamble Restart \r\n");
  }
  measureFrameRotation();
  const bool zeroAfterOne = d.count == 0 && lastTrackedCount_ == 1 && expectedCount_ <= kLastFramesReadEarly &&
                            confirmedReads_ < kConfirmingReads;
  lastTrackedCount_ = d.count;
  if (expectedCount_ == 0 || zeroAfterOne) enterDataState();
}

// The evidence of the expected mode and count on the countdown's frames, each over its field's
// median.
void RxStateMachine::recordFieldEvidence(const PreambleDetection& d) {
  ++evidenceFrames_;
  explainedSum_ += d.explained;
  if (d.mode < 0 || expectedCount_ < 0 || expectedCount_ >= kPreambleCounts) return;
  modeFieldEvidence_ += overMedian(d.modePower)[lastDetectMode_];
  countFieldEvidence_ += overMedian(d.countPower)[expectedCount_];
}

// Near the noise a run of frames misreads enough fields to reach the error limit while the
// fields of the countdown's frames together still name the mode and counts expected far above
// what noise gives them (75 BPS LONG on white noise at -11 dB: eight frames in a row misread
// their count or mode after a dozen read right, and the countdown was given up; or the first
// four after a sync on seven frames). A false countdown's frames give the expected values no
// more than any other, so the error limit waits for enough frames to tell.
bool RxStateMachine::fieldsStillAgree() const {
  const float frames = static_cast<float>(std::max(evidenceFrames_, 1));
  return nearTheNoise() && modeFieldEvidence_ >= kMinHeldModeEvidence * frames &&
         countFieldEvidence_ >= kMinHeldCountEvidence * frames;
}

// Clear frames whose fields name other values are errors however their other fields read.
bool RxStateMachine::nearTheNoise() const {
  return explainedSum_ < kNearNoiseExplained * static_cast<float>(std::max(evidenceFrames_, 1));
}

// The count evidence of the frames a sync was made on (`first` null when it was one frame),
// under each count the latest may carry.
void RxStateMachine::startCountEvidence(const FrameRead* first, const FrameRead& latest, const Pair& pair) {
  countEvidence_ = {};
  countEvidenceFrames_ = 0;
  const auto add = [this](const FrameRead& r, int above) {
    const auto scaled = overMedian(r.countPower);
    for (int c = 0; c + above < kPreambleCounts; ++c) countEvidence_[c] += scaled[c + above];
    ++countEvidenceFrames_;
  };
  add(latest, 0);
  if (first && pair.firstCount > pair.count) add(*first, pair.firstCount - pair.count);
}

// The countdown given up: the receiver hunts again, in no receive mode.
void RxStateMachine::abandonCountdown() {
  shared_.rxMode = kIdleRxMode;
  ctx_.emit(EV_RX_IDLE, nullptr);
  shared_.rxState = RX_IDLE;
  refreshStatus();
  ctx_.emitStampedText("Preamble errors: NO DCD \r\n");
}

// The frames that the countdown reads may be another preamble's: the countdown began on a false
// sync (noise read as a preamble, or a preamble's first frames misread) and a real preamble has
// come since, whose frames the countdown can only count as errors. A short preamble passes in
// three frames, before those errors end the countdown (a day-long soak lost a 1200 BPS SHORT
// message that way during a false 75 BPS LONG countdown). Two reads of one other frame train
// (elsewhere in the block, or with counts the countdown does not expect) end this countdown
// and start that one, unless this countdown's own frames have confirmed it.
bool RxStateMachine::takeOtherPreamble(const PreambleDetection& d) {
  if (d.frame < 0) return false;
  const FrameRead read = remember(d);
  const Pair pair = pairFor(read);
  if (!pair.first || confirmedReads_ >= kConfirmingReads) return false;
  int apart = read.position - chosenPosition_;
  apart -= (apart > kBasebandBlock / 2 ? 1 : apart < -kBasebandBlock / 2 ? -1 : 0) * kBasebandBlock;
  // At the countdown's place, frames of its own mode with other counts are its own frames
  // misread (followCountChain), and frames of another mode with the counts it expects are
  // its own mode misread at the sync (adoptConsistentMode).
  const bool elsewhere = std::abs(apart) > kHeardPositionSlack;
  const int mode = modeByEvidence(sumOf(pair.first->modePower, read.modePower), pair.firstCount);
  if (!elsewhere && (pair.count == expectedCount_ || mode == lastDetectMode_)) return false;
  // Near the noise two of the countdown's own frames now and then read another mode with counts
  // falling by one (75 BPS LONG at -11 dB read 75 BPS SHORT 2 and 1 on its frames of 18 and 17):
  // at its place the countdown's frames together outweigh them.
  if (!elsewhere && pair.count >= 0 && pair.count < kPreambleCounts && expectedCount_ >= 0 &&
      expectedCount_ < kPreambleCounts && countEvidence_[expectedCount_] >= kMinTrainMargin * countEvidence_[pair.count])
    return false;
  const FrameRead earlier = *pair.first;
  abandonCountdown();
  syncOn(read, Pair{&earlier, pair.firstCount, pair.count});
  return true;
}

// Each countdown step sees the next frame at the same place in the history. Frames whose
// common part was correlated at the same position under the same correction add their phase
// step; a restart or a frame slip begins a new chain.
void RxStateMachine::measureFrameRotation() {
  const float correction = shared_.freqCorrection;
  const Complex c = detector_.commonCorrelation(shared_.baseband.data(), chosenPosition_, correction);
  if (lastCommonPosition_ == chosenPosition_ && lastCommonCorrection_ == correction) {
    rotationSum_ += c * std::conj(lastCommon_);
    rotationMagnitude_ += static_cast<double>(std::abs(c)) * std::abs(lastCommon_);
  }
  lastCommon_ = c;
  lastCommonPosition_ = chosenPosition_;
  lastCommonCorrection_ = correction;
}

// The detector's estimate comes from one frame with a 32-symbol lag: an echo a few symbols
// long biases it by up to a hertz or so, which the equaliser cannot follow. The phase step
// between whole frames, rotated back by what the current correction expects, is the residual.
void RxStateMachine::refineFrequency() {
  if (!(rotationMagnitude_ > 0.0)) return;
  if (std::abs(rotationSum_) < kMinRotationCoherence * rotationMagnitude_) return;
  const double expected = static_cast<double>(shared_.freqCorrection) * kBasebandBlock;
  const std::complex<double> z(rotationSum_.real(), rotationSum_.imag());
  const double step = std::arg(z * std::polar(1.0, expected));
  if (std::abs(step) > kMaxRotationStep) return;
  shared_.freqCorrection = static_cast<float>(shared_.freqCorrection - step / kBasebandBlock);
}

// A sender whose sound-card clock runs fast (or slow) moves the frame start by a few samples
// over a long preamble. When it crosses the low (or high) edge of the search range, the
// detector sees the next (or previous) frame at the other edge: same mode, count one lower (or
// higher). That is the same frame train, not an error: follow it, so that the countdown keeps
// counting and the data state starts on the right frame.
void RxStateMachine::followFrameSlip(const PreambleDetection& d) {
  if (d.position < 0 || d.mode != lastDetectMode_) return;
  const bool wrapped = std::abs(d.position - chosenPosition_) > kBasebandBlock / 2;
  const bool ahead = d.count == expectedCount_ - 1 && d.position > chosenPosition_;
  const bool behind = d.count == expectedCount_ + 1 && d.position < chosenPosition_;
  if (!wrapped || !(ahead || behind)) return;
  expectedCount_ = d.count;
  // The frames' count evidence so far was aligned with the old place.
  countEvidence_ = {};
  countEvidenceFrames_ = 0;
  chosenPosition_ = d.position;
  confirmedPosition_ = d.position;
}

// A fade can misread the mode fields of two of a long preamble's first frames alike, and the
// sync then takes the wrong mode with the right counts (75 BPS LONG on 5 ms / 5 Hz at 0 dB read
// 1200 BPS LONG on frames 23 and 21, then its own mode on every frame after, until the mode
// errors ended the countdown too late to sync again). Two frames in a row that read one other
// mode with exactly the counts the countdown expects may be this preamble: it takes their mode
// when, over every countdown frame so far, that mode's fields also correlated more strongly
// than the sync's. Two frames alone are not enough: modes that differ in one field (150 and 75
// BPS LONG) are now and then misread alike on two frames in a row, and a 150 BPS LONG message
// taken for 75 BPS LONG that way was lost.
void RxStateMachine::adoptConsistentMode(const PreambleDetection& d) {
  for (size_t m = 0; m < modeEvidence_.size(); ++m) modeEvidence_[m] += d.modePower[m];
  if (takeModeOfFramesSoFar()) return;
  const bool other = d.position >= 0 && d.mode >= 0 && d.mode != lastDetectMode_ && d.count == expectedCount_ &&
                     countFitsMode(d.mode, d.count);
  if (!other) {
    otherModeReads_ = 0;
    return;
  }
  if (d.mode != otherMode_) otherMode_ = d.mode, otherModeReads_ = 0;
  if (++otherModeReads_ < 2) return;
  otherModeReads_ = 0;
  if (!(modeEvidence_[d.mode] > modeEvidence_[lastDetectMode_])) return;
  lastDetectMode_ = d.mode;
  setReceiveMode(static_cast<DataRateMode>(d.mode));
  ctx_.emitStampedText("Preamble Autobaud: %s\r\n", modeParams(shared_.rxMode).name);
}

// A fade can also misread the counts of the two frames a sync is made on alike (75 BPS LONG on
// 5 ms / 5 Hz at 0 dB read 23 and 22 on the frames of 22 and 21, then every frame after one
// below what the countdown expected, until the errors ended it too late to sync again). Until
// frames have confirmed the sync's count, a run of frames whose counts are all off from it by
// the same amount gives the preamble's count.
void RxStateMachine::followCountChain(const PreambleDetection& d) {
  const bool readable = d.position >= 0 && d.mode == lastDetectMode_ && d.count >= 0;
  if (readable && d.count == expectedCount_) {
    ++confirmedReads_;
    chainReads_ = 0;
    return;
  }
  const int offset = readable ? d.count - expectedCount_ : 0;
  if (offset == 0 || confirmedReads_ >= kConfirmingReads) {
    chainReads_ = 0;
    return;
  }
  if (offset != chainOffset_) chainOffset_ = offset, chainReads_ = 0;
  if (++chainReads_ < kChainReads) return;
  chainReads_ = 0;
  expectedCount_ = d.count;
}

// The countdown's count is the one that all the frames read since the sync favour together,
// their counts falling by one a frame: near the noise a sync's two frames are now and then read
// one or two counts off alike, and the frames after misread too often for a run of them to
// agree (75 BPS LONG on white noise at -11 dB, two off: 19, 18, 19, 16, 15, 14 read on the
// frames of 19 to 14).
void RxStateMachine::followCountEvidence(const PreambleDetection& d) {
  for (int c = 0; c + 1 < kPreambleCounts; ++c) countEvidence_[c] = countEvidence_[c + 1];
  countEvidence_[kPreambleCounts - 1] = 0.0f;
  if (d.mode < 0 || d.count < 0) return;
  const auto scaled = overMedian(d.countPower);
  for (int c = 0; c < kPreambleCounts; ++c) countEvidence_[c] += scaled[c];
  ++countEvidenceFrames_;
  if (countEvidenceFrames_ < kMinCountEvidenceFrames || expectedCount_ < 0 || expectedCount_ >= kPreambleCounts) return;
  int best = 0;
  for (int c = 1; c < kPreambleCounts; ++c)
    if (countEvidence_[c] > countEvidence_[best]) best = c;
  if (best == expectedCount_ || !(countEvidence_[best] >= kMinTrainMargin * countEvidence_[expectedCount_])) return;
  if (!countFitsMode(lastDetectMode_, best)) return;
  expectedCount_ = best;
}

void RxStateMachine::recordFrameCorrection(float correction) {
  if (frameCorrectionCount_ < static_cast<int>(frameCorrections_.size()) && std::isfinite(correction))
    frameCorrections_[frameCorrectionCount_++] = correction;
}

// One frame's carrier estimate (a 32-symbol lag within the frame) is now and then several hertz
// off in a fade, and the frame-to-frame refinement cannot see an error near a multiple of 5 Hz
// (a whole turn per frame): the sync frame's estimate, or the average at a restart, then
// started the data state 5 Hz off and the message was lost in errors (600 BPS LONG on `poor` at
// 7 dB: 3 messages in 348 started more than 2.5 Hz off). The median over the frames of a long
// countdown is not moved by a few such frames; a short preamble has too few for it.
void RxStateMachine::useMedianFrameCorrection() {
  if (frameCorrectionCount_ < kMinFramesForMedian) return;
  std::array<float, kPreambleCounts> sorted = frameCorrections_;
  const auto end = sorted.begin() + frameCorrectionCount_;
  std::nth_element(sorted.begin(), sorted.begin() + frameCorrectionCount_ / 2, end);
  shared_.freqCorrection = sorted[frameCorrectionCount_ / 2];
}

// Near the noise the two frames of a sync are misread alike more often (75 BPS LONG on white
// noise at -11 dB taken for 1200 BPS LONG, then given up after a dozen frames that read their own
// mode): once the frames since, with the sync's, favour another mode clearly, it is the
// preamble's.
bool RxStateMachine::takeModeOfFramesSoFar() {
  const ModeEvidence all = sumOf(syncEvidence_, modeEvidence_);
  const int mode = modeByEvidence(all, syncCount_);
  if (mode < 0 || mode == lastDetectMode_ || !(all[mode] > kMinOverturningModeMargin * all[lastDetectMode_])) return false;
  otherModeReads_ = 0;
  lastDetectMode_ = mode;
  setReceiveMode(static_cast<DataRateMode>(mode));
  ctx_.emitStampedText("Preamble Autobaud: %s\r\n", modeParams(shared_.rxMode).name);
  return true;
}

// At the data state the preamble's mode is the one its frames' fields favoured over the whole
// countdown: a sync on two frames misread alike is set right by the frames after it.
void RxStateMachine::takeModeOfAllFrames() {
  const ModeEvidence all = sumOf(syncEvidence_, modeEvidence_);
  const int mode = modeByEvidence(all, syncCount_);
  if (mode < 0 || mode == lastDetectMode_ || !(all[mode] > all[lastDetectMode_])) return;
  lastDetectMode_ = mode;
  setReceiveMode(static_cast<DataRateMode>(mode));
  ctx_.emitStampedText("Preamble Autobaud: %s\r\n", modeParams(shared_.rxMode).name);
}

void RxStateMachine::enterDataState() {
  takeModeOfAllFrames();
  useMedianFrameCorrection();
  refineFrequency();
  // A sender's clock a few hundred ppm off moves the frames by a sample or two a second: over a
  // long preamble (7 samples at 300 ppm) the frame has left the place it was found at, and the
  // data state started 7 samples off lost the message (600 BPS LONG on `poor` at 7 dB, +300
  // ppm). The last frame read as expected shows where it is now.
  if (std::abs(confirmedPosition_ - chosenPosition_) <= kHeardPositionSlack) chosenPosition_ = confirmedPosition_;
  const bool equalised = lastDetectMode_ >= kMode150Short && lastDetectMode_ <= kMode4800Uncoded;
  const int cursor = equalised ? detector_.latestPath(chosenPosition_, kCursorSamples) : chosenPosition_;
  framePosition_ = cursor - kCursorSamples;
  ctx_.emitStampedText("Reset Frame Restart = %i\r\n", framePosition_);
  // The last preamble frame is this reception's first measure of the signal: the figure of
  // the previous reception's last block says nothing about it.
  dataSnrDb_ = preambleSnrFromSymbolSnr(
      detector_.commonSymbolSnr(shared_.baseband.data(), chosenPosition_, shared_.freqCorrection));
  data_.resetEqualiser();
  corrector_.apply(shared_.baseband.data(), shared_.freqCorrection, kBasebandLength);
  if (lastDetectMode_ == kMode75Short || lastDetectMode_ == kMode75Long) {
    detector_.multipathProfile(chosenPosition_, shared_.multipathWeights.data());
  } else {
    data_.pretrain(shared_.baseband.data() + framePosition_, lastDetectMode_, 0);
  }
  data_.beginData();
  const float hz = correctionToHz(shared_.freqCorrection);
  ctx_.emitValue(EV_FREQ_ERROR, hz);
  shared_.rxState = RX_DATA;
  refreshStatus();
  ctx_.emitStampedText("Receiving Data\r\n");
  ctx_.emitStampedText("Data state freq. error: (%3.1f hz.)\r\n", hz);
  ctx_.emitStampedText("Data state start SNR: (%3.0f db)\r\n", shownDb(dataSnrDb_));
  shared_.knownSignErrors = 0;
  shared_.knownSymbols = 0;
  shared_.decoderAgreement = 0.0f;
  shared_.snr.clear();
  snrBlocks_ = 0;
  powerAtStart_ = shared_.inputPower;
  inputPowerSum_ = 0.0;
  inputPowerBlocks_ = 0;
  carrierConfirmed_ = false;
  // A long preamble joined late (a false sync on its first frames held the receiver, or a fade
  // hid them) is still this transmission's when enough of its countdown frames read the mode and
  // the counts it expected: no noise or other signal does that, and the data behind it decodes.
  // (On 5 ms / 5 Hz at 2 dB a 75 BPS LONG message was given up after a false 1200 BPS SHORT sync
  // on its first frames: joined at 14, 13 of its frames confirmed.) Near the noise, where fields
  // are misread too often for that, the frames' evidence together confirms it (75 BPS LONG on
  // white noise at -11 dB, joined at 15 after a few frames read only weakly).
  const bool confirmedLate = confirmedReads_ >= kLateJoinConfirmations ||
                             (evidenceFrames_ >= kLateJoinConfirmations && fieldsStillAgree());
  if (countedBlocks_ < minimumCountdown(shared_.rxMode) && !confirmedLate) {
    ctx_.emitStampedText("Preamble Fail SNR: (%3.0f db)\r\n", shownDb(dataSnrDb_));
    ctx_.emitStampedText("Preamble Fail: Modem Reset\r\n");
    resetReceiver();
  }
  ctx_.emitStampedText("LAST PREAM%i\r\n", expectedCount_);
  ctx_.emitStampedText("PREAM STATE COUNT = %i\r\n", countedBlocks_ + 2);
  countedBlocks_ = 0;
}

void RxStateMachine::dataStep() {
  corrector_.apply(shared_.baseband.data() + kNewestBlockStart, shared_.freqCorrection, kBasebandBlock);
  shared_.carrierDetectDue = false;
  data_.demodulateBlock(shared_.baseband.data() + framePosition_);
  updateDataSnr();
  inputPowerSum_ += shared_.inputPower;
  ++inputPowerBlocks_;
  if (shared_.carrierDetectDue) {
    shared_.carrierDetectDue = false;
    if (shared_.rxState == RX_DATA) carrierDetectDecision();
  }
}

void RxStateMachine::updateDataSnr() {
  const double ratio = shared_.snr.symbolSnr();
  const double fitted = shared_.snr.fit.ratio();
  const double walsh = shared_.snr.walshRatio();
  if (ratio >= 0.0) dataSnrDb_ = snrFromSymbolSnr(ratio, shared_.estimateEqualised);
  else if (fitted >= 0.0) dataSnrDb_ = preambleSnrFromSymbolSnr(fitted);
  else if (walsh >= 0.0) dataSnrDb_ = snrFromWalshRatio(walsh);
  snrHistory_[snrBlocks_ % kSnrHistory] = dataSnrDb_;
  ++snrBlocks_;
  shared_.snr.clear();
  ctx_.emitValue(EV_SNR, dataSnrDb_);
}

// The bytes decoded now were received one interleaver block earlier (the de-interleaver fills
// one buffer while the other is decoded), so the lines that report on decoded data (EOM, DCD)
// quote the mean figure of the blocks that carried it, not of the latest block, which after the
// end of a transmission holds no signal at all.
float RxStateMachine::decodedDataSnrDb() {
  // An end of message inside the first data block: that block is all there is so far.
  if (snrBlocks_ == 0 && shared_.rxState == RX_DATA && shared_.snr.symbolSnr() >= 0.0)
    return snrFromSymbolSnr(shared_.snr.symbolSnr(), shared_.estimateEqualised);
  const int lag = shared_.rxMode == kMode4800Uncoded ? 0 : (isShortInterleaveMode(shared_.rxMode) ? 3 : 24);
  const int newestAge = std::min(lag, snrBlocks_ - 1);
  const int oldestAge = std::min(2 * lag - 1, snrBlocks_ - 1);
  if (newestAge < 0) return dataSnrDb_;
  double sum = 0.0;
  for (int age = std::max(newestAge, 0); age <= std::max(oldestAge, newestAge); ++age)
    sum += snrHistory_[(snrBlocks_ - 1 - age) % kSnrHistory];
  return static_cast<float>(sum / (std::max(oldestAge, newestAge) - newestAge + 1));
}

void RxStateMachine::carrierDetectDecision() {
  const DataRateMode mode = shared_.rxMode;
  const bool gone = inputGone();
  // The code's word on the block just received: a block the decoder is getting through is no
  // lost carrier, whatever its probes or its profile say (600 BPS SHORT on `poor` at 7 dB lost 3
  // messages of 51 to a deep fade's probes, 150 BPS SHORT on 5 ms / 5 Hz at -4 dB 4 of 5). Noise
  // blocks agreed 0.31 at most; blocks the decoder got through 0.6 and more.
  const bool decoding = shared_.decoderAgreement >= kDecodingAgreement;
  if (mode != kMode75Short && mode != kMode75Long) {
    const float ratio = shared_.knownSymbols > 0
                            ? static_cast<float>(shared_.knownSignErrors) / static_cast<float>(shared_.knownSymbols)
                            : 0.0f;
    const float maxRatio = maxCarrierSignErrors(shared_.knownSymbols);
    shared_.knownSignErrors = 0;
    shared_.knownSymbols = 0;
    if ((ratio <= maxRatio || decoding) && !gone) {
      carrierConfirmed_ = true;
      return;
    }
    if (!carrierLost(gone)) return;
    ctx_.emitStampedText("f2/f1 = %3.2f\r\n", ratio);
    ctx_.emitStampedText("DCD DECISION SNR: (%3.0f db)\r\n", shownDb(decodedDataSnrDb()));
    ctx_.emitStampedText("DCD DECISION/VITERBI STATE RESET REQUEST\r\n");
    resetReceiver();
    return;
  }
  float max = shared_.multipathWeights[0];
  float min = shared_.multipathWeights[0];
  for (float w : shared_.multipathWeights) {
    max = std::max(max, w);
    min = std::min(min, w);
  }
  // Compared without dividing: a profile with a zero (or all zeros) must not give inf or NaN.
  const bool flat = !(max > 0.0f) || max < 2.0f * min;
  if ((!flat || decoding) && !gone) {
    carrierConfirmed_ = true;
    return;
  }
  if (!carrierLost(gone)) return;
  ctx_.emitStampedText("max/min = %3.2f\r\n", min > 0.0f ? max / min : 1.0f);
  ctx_.emitStampedText("DCD DECISION SNR: (%3.0f db)\r\n", shownDb(decodedDataSnrDb()));
  ctx_.emitStampedText("DCD DECISION/VITERBI STATE RESET REQUEST\r\n");
  resetReceiver();
}

// The decision judges the block just received; the decoder still holds the end of the block
// before it (its traceback depth, 143 bits: over a second at 150 bit/s), received while the
// carrier was there. A transmission followed at once by the next one loses its end of message
// there unless it goes out first. False when that ended the message (and reset the receiver).
// A reception whose input has been silent since its data began (a preamble read into the
// edge of digital silence) has nothing to drain but the decoder's reading of that silence.
bool RxStateMachine::carrierLost(bool gone) {
  if (carrierConfirmed_ || !gone) data_.drainDecoder();
  return shared_.rxState == RX_DATA;
}

// Input far below the preamble's level (digital silence, a muted input, the end of a
// transmission heard on a clean channel) is no carrier whatever the symbols say: with no input,
// the equaliser's feedback line alone can keep deciding the known symbols right.
bool RxStateMachine::inputGone() {
  constexpr double kGoneRatio = 1e-4;                          // 40 dB below the preamble
  constexpr double kLeastBitPower = 1.0 / (32768.0 * 32768.0);  // digital silence
  if (inputPowerBlocks_ == 0) return false;  // nothing measured since the last decision
  const double mean = inputPowerSum_ / inputPowerBlocks_;
  inputPowerSum_ = 0.0;
  inputPowerBlocks_ = 0;
  return mean <= std::max(powerAtStart_ * kGoneRatio, kLeastBitPower);
}

void RxStateMachine::finishReset() {
  shared_.rxMode = kIdleRxMode;
  ctx_.emit(EV_RX_IDLE, nullptr);
  shared_.rxState = RX_IDLE;
  setStatus("IDLE");
  shared_.probeFailRun = 0;
  data_.resetDecoder();
  refreshStatus();
}

void RxStateMachine::resetReceiver() {
  ctx_.emitStampedText("Modem Reset\r\n");
  finishReset();
  ctx_.emitSentinel(kSentinelReset);
}

void RxStateMachine::eomReset() {
  ctx_.emitStampedText("EOM Detected SNR: (%3.0f db)\r\n", shownDb(decodedDataSnrDb()));
  ctx_.emitStampedText("EOM Detected Modem Reset\r\n");
  finishReset();
  ctx_.emitSentinel(kSentinelReset);
}

void RxStateMachine::postEomReset() {
  ctx_.emitStampedText("Post EOM Detected SNR: (%3.0f db)\r\n", shownDb(decodedDataSnrDb()));
  ctx_.emitStampedText("Post EOM Modem Reset\r\n");
  finishReset();
}

}  // namespace rqvel

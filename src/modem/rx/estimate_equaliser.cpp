// The channel fits and the DFE designs are most of the receiver's work; their loops only
// vectorise at -O3, and a complex product checks for NaN and calls a library routine unless
// the range is limited (the inputs are finite; the results for them the same).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3", "cx-limited-range")
#endif
#include "estimate_equaliser.h"

#include <algorithm>
#include <cmath>

#include "../tables.h"
#include "path_search.h"

namespace rqvel {
namespace {

constexpr int S = kChannelSpan;
// Where the channel window may start, from a symbol's place: the strongest path sits about 16
// samples in, and an echo up to 5 ms (24 samples) before it must still fit.
constexpr int kEarliestOffset = -32;
constexpr int kLatestOffset = 16;
// The preamble frame is fitted in pieces this long: the delay profile is the mean of their
// powers (a fading channel's taps average out over a whole frame).
constexpr int kPreamblePiece = 48;
// Share of each new estimate in the long-run delay profile, and in the measured noise.
constexpr float kProfileUpdate = 0.05f;
constexpr float kNoiseUpdate = 0.5f;
// Taps whose long-run power is below this share of the strongest are held near 0.
constexpr float kProfileFloor = 1e-3f;
// The profile is an average of unbiased but noisy tap powers, which on taps without a path
// wanders about 0 by a few hundredths of one measurement's noise: a tap counts (and the prior
// lets it be fitted) only above this share of that noise's spread. Taken above the noise's
// spread in the profile (its share in an average over kProfileUpdate: about
// sqrt(kProfileUpdate / 2)), and with that much room, a path needs to stand clear of the
// estimates' own noise.
constexpr float kSignificance = 3.0f;
constexpr float kBiasShare = 0.16f;
// A symbol's energy begins at the first tap with this share of the strongest one's power.
constexpr float kEnergyStart = 0.01f;
// How far the forward pass follows the channel's last trend beyond its latest estimate. Each
// fit comes from one group, and the full trend of two of them carried its noise and any fit
// that followed wrong decisions into the next group (2400 BPS SHORT on `poor` at 22 dB: 433
// bit errors in 12 messages, 42 at three quarters, 20 at half; the long-interleave rows on
// `poor` and 2400 BPS LONG on 2 ms / 5 Hz lose a little at half).
constexpr float kExtrapolation = 0.75f;
// The long-run profile holds the input's power less the noise, and at least this share of it:
// fitted on decisions that went wrong in a fade, the channel estimates shrink, and a profile
// that followed them would pull every later fit towards 0 (the receiver never came back).
constexpr float kMinSignalShare = 0.25f;
// Known-only samples a frame needs before its noise is measured on them alone.
constexpr int kMinKnownObservations = 64;
// Symbols the response's centre may wander from the window's middle (as the paths fade in turn,
// or the frame pointer follows the clock) before the window follows it.
constexpr int kRecentreSlack = 3;
// The carrier offset the equaliser follows (a fade during the preamble can leave its frequency
// estimate several hertz out, which turns the channel by tens of degrees between probe
// groups; a radio that drifts moves it by a hertz a second for as long as the message lasts):
// share of each frame's measured turn taken, and the largest offset, 150 Hz, in radians per
// symbol. With 10 Hz every long-interleave message was lost once a drift of 1 Hz/s had taken
// the carrier past it.
constexpr float kCarrierGain = 0.5f;
constexpr float kMaxCarrierStep = 2.0f * 3.14159265f * 150.0f / kSymbolRate;
// Error power of the estimated channel, relative to the symbol, that the DFE's design leaves
// out (-15 dB). 4800 BPS UNCODED on 2 ms / 0.5 Hz at 25 dB, 1 Mbit: 1.6e-3 without it, 9.1e-4
// with it (the same with 0.05, 9.8e-4 with 0.1); the coded rows checked are unchanged.
constexpr float kUnmodelledError = 0.03f;

// A second walk leans on the next frame's fits only while they hold this share of the held
// frame's last fit's power. 4800 BPS UNCODED on 2 ms / 0.5 Hz at 25 dB, seeds 1 to 3, symbol
// errors in the transmissions' last four frames (the end of message and the flush after it)
// / the others: 196 / 832 with the fits taken while the first walk's probes came out within
// 8 times their design, 503 / 763 with all of them, 193 / 763 by their power (the same with
// 0.1 and 0.3).
constexpr float kNextPowerShare = 0.25f;
// Walks of a held frame, each after the channel has been refitted on the decisions before it.
// 4800 BPS UNCODED on 2 ms / 0.5 Hz at 25 dB, seeds 1 to 8 x 1 Mbit, arrived bit errors: one
// walk 4292, two 3896, three 3799 (later, with the designs' exact doubt only above the noise:
// two 3839, three 3702, four 3643).
constexpr int kSecondWalkPasses = 3;
// Share of each new measurement in the channel's drift.
constexpr float kDriftUpdate = 0.1f;
// Frames in a row that must find a path outside the window (strong, or likely: see
// path_search.cpp), within this many samples of the same lag, before the window moves. With
// likely paths taken, 150 BPS LONG on 5 ms / 5 Hz at -5 dB, 1 Mbit: 1257 -> 917 bit errors in
// the messages that arrived (a path at the window's edge, half inside, seldom came out strong).
constexpr int kStrongFrames = 2;
constexpr int kLikelyFrames = 3;
constexpr int kOutsideLagSlack = 2;

// The symbol's expected value given the unbiased output z with noise power n: the points of
// the mode's constellation weighted by their likelihood. A doubtful decision then counts for
// little in a channel fit, where a wrong hard one would pull the estimate after it. The noise
// is taken kUnmodelledError higher than the design's: the design treats the channel estimate
// as exact, and where it is least exact, in a fade, confident wrong decisions spoilt the fits.
Complex softSymbol(DemapperKind kind, Complex z, float n, Complex scrambler) {
  n += kUnmodelledError;
  const Complex v = z * std::conj(scrambler);
  const int step = kind == DemapperKind::Bpsk ? 4 : kind == DemapperKind::Qpsk ? 2 : 1;
  float best = -1e30f;
  std::array<float, 8> score;
  for (int p = 0; p < 8; p += step) {
    score[p] = 2.0f * (v.real() * kConstellation[p].real() + v.imag() * kConstellation[p].imag()) / n;
    best = std::max(best, score[p]);
  }
  Complex mean(0.0f, 0.0f);
  float total = 0.0f;
  for (int p = 0; p < 8; p += step) {
    // Below e^-88 a weight is subnormal or 0 and changes no sum that holds the best point's 1;
    // the library's exp takes a slow path for it.
    const float w = score[p] - best < -88.0f ? 0.0f : std::exp(score[p] - best);
    mean += w * kConstellation[p];
    total += w;
  }
  return total > 0.0f ? mean / total * scrambler : Complex(0.0f, 0.0f);
}

}  // namespace

TapPowers EstimateEqualiser::significantProfile() const {
  TapPowers p;
  for (int i = 0; i < kChannelTaps; ++i)
    p[i] = std::max(profile_[i], unbiased_[i] > kSignificance * profileBias_ ? unbiased_[i] : 0.0f);
  return p;
}

TapPowers EstimateEqualiser::precision() const {
  const TapPowers profile = significantProfile();
  float peak = 0.0f;
  for (float p : profile) peak = std::max(peak, p);
  TapPowers w;
  for (int i = 0; i < kChannelTaps; ++i) {
    const float p = std::max(profile[i], kProfileFloor * peak);
    w[i] = p > 0.0f ? std::min(noise_, knownNoise_) / p : 0.0f;
  }
  return w;
}

void EstimateEqualiser::placeEnergy() {
  const TapPowers profile = significantProfile();
  float peak = 0.0f, total = 0.0f, moment = 0.0f;
  for (int i = 0; i < kChannelTaps; ++i) {
    peak = std::max(peak, profile[i]);
    total += profile[i];
    moment += profile[i] * static_cast<float>(i);
  }
  lead_ = 0;
  while (lead_ < kChannelSpan - 1 && profile[2 * lead_] < kEnergyStart * peak && profile[2 * lead_ + 1] < kEnergyStart * peak)
    ++lead_;
  tail_ = kChannelSpan - 1;
  while (tail_ > lead_ && profile[2 * tail_] < kEnergyStart * peak && profile[2 * tail_ + 1] < kEnergyStart * peak)
    --tail_;
  centroid_ = total > 0.0f ? 0.5f * moment / total : 0.0f;
}

void EstimateEqualiser::anchorProfile(const Complex* r, int n) {
  // Each sample holds the channel's power of its phase plus the noise: both phases together
  // hold the whole response's power twice over the mean sample power less the noise.
  double sum = 0.0;
  for (int i = 0; i < 2 * n; ++i) sum += std::norm(r[i]);
  const float input = static_cast<float>(sum / std::max(2 * n, 1));
  const float target = 2.0f * std::max(input - std::min(knownNoise_, noise_), kMinSignalShare * input);
  float total = 0.0f;
  for (float p : profile_) total += p;
  if (!(total > 0.0f) || !(target > 0.0f) || !std::isfinite(target)) return;
  for (float& p : profile_) p *= target / total;
}

void EstimateEqualiser::updateProfile(const ChannelTaps& h, const TapPowers& power, float weight) {
  for (int i = 0; i < kChannelTaps; ++i) {
    profile_[i] += weight * (std::norm(h[i]) - profile_[i]);
    unbiased_[i] = std::max(0.0f, unbiased_[i] + weight * (power[i] - unbiased_[i]));
  }
}

bool EstimateEqualiser::measurePreamble(const Complex* r, const Complex* known, double& residual, int& freedom) {
  TapPowers none;
  none.fill(0.0f);
  profile_.fill(0.0f);
  residual = 0.0;
  freedom = 0;
  int pieces = 0;
  std::array<ChannelTaps, 2> latest;
  for (int first = kFrameSymbols - kPreamblePiece; first >= S; first -= kPreamblePiece) {
    const ChannelFit fit = fitChannel(r, known, first, first + kPreamblePiece, none);
    for (int i = 0; i < kChannelTaps; ++i) profile_[i] += std::norm(fit.h[i]);
    residual += fit.residual;
    freedom += fit.observations - kChannelTaps;
    if (pieces < 2) latest[pieces] = fit.h;
    ++pieces;
  }
  if (pieces < 2 || freedom <= 0) return false;
  // Each least-squares tap holds noise / (piece - S) of noise power on average: without it the
  // profile has a floor that pulls its centre towards the window's middle.
  const float bias = static_cast<float>(residual / freedom) / static_cast<float>(kPreamblePiece - S);
  for (float& p : profile_) p = std::max(0.0f, p / static_cast<float>(pieces) - bias);
  unbiased_ = profile_;
  // The average of the pieces' powers is as noisy as the average of that many measurements.
  profileBias_ = bias / std::sqrt(static_cast<float>(pieces));
  placeEnergy();
  const float centre = 0.5f * (kPreamblePiece - 1) - kPreamblePiece - centroid_;
  previous_ = {latest[0], centre};
  previousBefore_ = {latest[1], centre - kPreamblePiece};
  ChannelTaps d;
  for (int i = 0; i < kChannelTaps; ++i) d[i] = latest[0][i] - latest[1][i];
  const float power = std::max(tapPower(latest[0]), tapPower(latest[1]));
  drift_ = power > 0.0f ? tapPower(d) / (power * kPreamblePiece * kPreamblePiece) : 0.0f;
  return true;
}

bool EstimateEqualiser::start(const Complex* x, const Complex* known) {
  // Where the channel window goes: the offset whose fit leaves the least unexplained. (A plain
  // correlation with the known symbols is misleading here: the preamble's 8-symbol units give
  // it side lobes 16 samples either side of every path.)
  // The residual is summed over the frame's pieces, each fitted on its own: a fading channel
  // holds still over a piece, and over the whole frame (0.2 s) a path faded in one piece counts
  // in the others (placed on the last 96 symbols only, a 5 ms echo faded there was left outside
  // the window, and its energy came back as interference for the whole message).
  TapPowers none;
  none.fill(0.0f);
  double least = -1.0;
  for (int o = kEarliestOffset; o <= kLatestOffset; o += 2) {
    double residual = 0.0;
    for (int first = kFrameSymbols - kPreamblePiece; first >= S; first -= kPreamblePiece)
      residual += fitChannel(x + o, known, first, first + kPreamblePiece, none).residual;
    if (least < 0.0 || residual < least) least = residual, offset_ = o;
  }
  // The least residual says little about where in the window the response lies (any window
  // that holds it all fits as well), and a response at an edge is cut as soon as the timing
  // drifts: the window is moved once to centre the energy the first fits found.
  double residual = 0.0;
  int freedom = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      const int move = 2 * static_cast<int>(std::lround(centroid_ - 0.5f * (kChannelSpan - 1)));
      const int moved = std::clamp(offset_ + move, kEarliestOffset, kLatestOffset);
      if (moved == offset_) break;
      offset_ = moved;
    }
    if (!measurePreamble(x + offset_, known, residual, freedom)) return false;
  }
  const Complex* r = x + offset_;
  noise_ = static_cast<float>(residual / freedom);
  if (!(noise_ > 0.0f) || !std::isfinite(noise_)) return false;
  knownNoise_ = noise_;
  // The latest piece again, now with the profile as its prior.
  const int first = kFrameSymbols - kPreamblePiece;
  previous_.h = fitChannel(r, known, first, kFrameSymbols, precision()).h;
  std::copy(known + kFrameSymbols - S, known + kFrameSymbols, symbols_.begin());
  historyCount_ = 0;
  smoothing_.reset();
  frequency_ = 0.0f;
  phase_ = 0.0;
  dropHeld();
  moved_ = 0;
  strongFrames_ = likelyFrames_ = 0;
  return true;
}

void EstimateEqualiser::smooth(Estimate* e, int count, bool measure) {
  std::array<Estimate, SmoothingReach::kMaxReach + kMaxGroups> all;
  const int h = historyCount_;
  std::copy(history_.begin(), history_.begin() + h, all.begin());
  std::copy(e, e + count, all.begin() + h);
  if (measure) smoothing_.measure(all.data(), h + count);
  for (int i = 0; i < count; ++i) e[i].h = smoothedAt(all.data(), h + count, h + i, smoothing_.reach(), false, smoothing_.trend());
}

void EstimateEqualiser::shiftWindow(int samples) {
  moved_ += samples;
  // The window now starts `samples` later: the response moves that many taps earlier.
  auto shift = [samples](ChannelTaps& h) {
    const ChannelTaps old = h;
    for (int i = 0; i < kChannelTaps; ++i) {
      const int from = i + samples;
      h[i] = from >= 0 && from < kChannelTaps ? old[from] : Complex(0.0f, 0.0f);
    }
  };
  shift(previous_.h);
  shift(previousBefore_.h);
  for (int i = 0; i < historyCount_; ++i) shift(history_[i].h);
  for (TapPowers* p : {&profile_, &unbiased_}) {
    const TapPowers old = *p;
    for (int i = 0; i < kChannelTaps; ++i) {
      const int from = i + samples;
      (*p)[i] = from >= 0 && from < kChannelTaps ? old[from] : 0.0f;
    }
  }
  placeEnergy();
}

void EstimateEqualiser::recentre() {
  const int move = 2 * static_cast<int>(std::lround(centroid_ - 0.5f * (kChannelSpan - 1)));
  if (std::abs(move) < 2 * kRecentreSlack) return;
  const int moved = std::clamp(offset_ + move, kEarliestOffset, kLatestOffset);
  if (moved == offset_) return;
  shiftWindow(moved - offset_);
  offset_ = moved;
}

void EstimateEqualiser::lookOutside(const Complex* input, double phase, float frequency, const Complex* s, int n,
                                    int group) {
  std::array<Complex, 2 * kFrameSymbols + 3 * kChannelTaps> wide;
  const int count = 2 * n + 3 * kChannelTaps;
  for (int i = 0; i < count; ++i) {
    const int at = i - kChannelTaps;
    wide[i] = input[at] * std::polar(1.0f, -static_cast<float>(phase + 0.5 * frequency * at));
  }
  const OutsidePath path = findOutsidePath(wide.data() + kChannelTaps, s, n, group);
  // A path holds its lag from frame to frame; noise comes up at any lag.
  const bool same = std::abs(path.lag - outsideLag_) <= kOutsideLagSlack;
  strongFrames_ = path.strong ? (same ? strongFrames_ + 1 : 1) : 0;
  likelyFrames_ = path.likely ? (same ? likelyFrames_ + 1 : 1) : 0;
  outsideLag_ = path.lag;
  const bool strong = strongFrames_ >= kStrongFrames;
  if (!strong && likelyFrames_ < kLikelyFrames) return;
  strongFrames_ = likelyFrames_ = 0;
  // The window that holds both the energy the profile places and the path found, centred; or,
  // where a strong path stood out beyond a window that held nothing out of the noise (a data
  // state started so far off its place that the window, at its range's end, missed the whole
  // response), the path found alone. (On likely finds alone, 150 BPS LONG on 5 ms / 5 Hz at -5
  // dB moved off a path faded for a few frames: 917 -> 1057 bit errors in 1 Mbit.)
  const bool alone = strong && path.emptyInside;
  const int low = alone ? path.lag - 2 : std::min(2 * lead_, path.lag - 2);
  const int high = alone ? path.lag + 2 : std::max(2 * tail_ + 1, path.lag + 2);
  if (high - low >= kChannelTaps) return;
  const int move = 2 * static_cast<int>(std::lround(0.25f * static_cast<float>(low + high - (kChannelTaps - 1))));
  const int moved = std::clamp(offset_ + move, kEarliestOffset, kLatestOffset);
  if (moved == offset_) return;
  const int shift = moved - offset_;
  shiftWindow(shift);
  offset_ = moved;
  // The fits' prior lets the path in at once, at the share of the peak it was found with.
  float peak = 0.0f;
  for (float p : profile_) peak = std::max(peak, p);
  for (int d = -1; d <= 1; ++d) {
    const int tap = path.lag - shift + d;
    if (tap < 0 || tap >= kChannelTaps) continue;
    profile_[tap] = std::max(profile_[tap], path.share * peak);
    unbiased_[tap] = std::max(unbiased_[tap], path.share * peak);
  }
  placeEnergy();
}

ChannelTaps EstimateEqualiser::extrapolate(const Estimate& before, const Estimate& last, float t) {
  const float span = last.centre - before.centre;
  if (!(span > 0.0f)) return last.h;
  const float a = kExtrapolation * (t - last.centre) / span;
  ChannelTaps h;
  for (int k = 0; k < kChannelTaps; ++k) h[k] = last.h[k] + a * (last.h[k] - before.h[k]);
  return h;
}

void EstimateEqualiser::equalise(const FrameSymbols& f, const Complex* r, const Estimate* e, int count, int groups,
                                 int data, int probe, DemapperKind kind, Output* out) const {
  const int n = groups * (data + probe);
  for (int c = 0; c < n; c += kRedesignSymbols) {
    const int end = std::min(n, c + kRedesignSymbols);
    const float t = 0.5f * static_cast<float>(c + end - 1);
    const ChannelTaps h = interpolateTaps(e, count, t);
    const float away = 0.5f * distanceToNearest(e, count, t);
    const MmseDfe dfe = designMmseDfe(h, f.noise + driftError(h, f.drift, away),
                                      pastDoubt(f.known, f.soft, c, end, -1.0f), futureDoubt(f.s, c, end), f.exactDoubt);
    const float mse = std::max(1.0f - dfe.gain, kMinMse);
    for (int k = c; k < end; ++k) {
      const Complex y = dfe.output(r + 2 * k, f.s + k - 1, f.s + k + 1);
      out[k].y = y, out[k].mse = mse, out[k].gain = dfe.gain;
      if (f.known[k]) continue;
      f.soft[k] = softSymbol(kind, y / std::max(dfe.gain, 1e-3f), mse / std::max(dfe.gain, 1e-3f), f.scrambler[k]);
      f.s[k] = f.soft[k];
    }
  }
}

float EstimateEqualiser::futureDoubt(const Complex* s, int c, int end) {
  float sum = 0.0f;
  for (int k = c; k < end; ++k)
    for (int m = k + 1; m < k + S; ++m) sum += std::max(0.0f, 1.0f - std::norm(s[m]));
  return sum / static_cast<float>((end - c) * (S - 1));
}

float EstimateEqualiser::pastDoubt(const bool* known, const Complex* soft, int c, int end, float undecided) {
  float sum = 0.0f;
  for (int k = c; k < end; ++k)
    for (int m = k - S + 1; m < k; ++m) {
      if (m < 0 || known[m]) continue;
      sum += m >= c && undecided >= 0.0f ? undecided : std::max(0.0f, 1.0f - std::norm(soft[m]));
    }
  return sum / static_cast<float>((end - c) * (S - 1));
}

void EstimateEqualiser::followCarrier(const Estimate* e, int count) {
  // The channel's mean turn from each fit to the next: fading turns the paths both ways and
  // averages out over frames, an offset of the carrier turns them all one way.
  Complex turn(0.0f, 0.0f);
  float span = 0.0f;
  for (int g = 1; g < count; ++g) {
    for (int i = 0; i < kChannelTaps; ++i) turn += std::conj(e[g - 1].h[i]) * e[g].h[i];
    span += e[g].centre - e[g - 1].centre;
  }
  if (count < 2 || !(span > 0.0f) || !(std::norm(turn) > 0.0f)) return;
  const float step = std::arg(turn) / (span / static_cast<float>(count - 1));
  frequency_ = std::clamp(frequency_ + kCarrierGain * step, -kMaxCarrierStep, kMaxCarrierStep);
}

// The DFE's error assumes the estimate is right. Where it is not (a fade that the decisions
// did not survive, which the fits then followed), the probes come out far worse than designed,
// and soft bits scaled by the design would be confident and wrong: 2400 BPS LONG on `poor` at
// 16 dB had 491 bit errors in 16 messages, 14 with each data group's error scaled by the
// probes' on both sides of it (never below the design).
float EstimateEqualiser::calibrate(const Complex* scrambler, Output* out, int groups, int data, int probe, float before) {
  const int group = data + probe;
  for (int g = 0; g < groups; ++g) {
    double actual = 0.0, designed = 0.0;
    for (int k = g * group + data; k < (g + 1) * group; ++k) {
      if (!(out[k].gain > 0.0f)) continue;
      actual += std::norm(out[k].y / out[k].gain - scrambler[k]);
      designed += out[k].mse / out[k].gain;
    }
    const float ratio = designed > 0.0 ? static_cast<float>(actual / designed) : 1.0f;
    const float factor = std::max(1.0f, 0.5f * (before + ratio));
    for (int k = g * group; k < g * group + data; ++k) out[k].mse *= factor;
    before = ratio;
  }
  return before;
}

void EstimateEqualiser::walk(const Complex* input, const Symbol* symbols, int groups, int data, int probe,
                             DemapperKind kind, Output* out, EstimateFrame* record, bool margins) {
  const int group = data + probe;
  const int n = std::min(groups * group, kFrameSymbols);
  groups = n / group;
  // The frame turned back by the carrier offset followed so far (phase continuous across
  // frames, which start n symbols apart).
  const int count = 2 * n + kChannelTaps;
  const double startPhase = phase_;
  const float turnFrequency = frequency_;
  for (int i = 0; i < count; ++i)
    turned_[i] = input[i] * std::polar(1.0f, -static_cast<float>(phase_ + 0.5 * frequency_ * i));
  phase_ = std::remainder(phase_ + static_cast<double>(frequency_) * n, 2.0 * M_PI);
  const Complex* r = turned_.data();
  Complex* s = symbols_.data() + S;
  for (int k = 0; k < n; ++k) {
    known_[k] = symbols[k].known;
    scrambler_[k] = symbols[k].value;
    s[k] = symbols[k].known ? symbols[k].value : Complex(0.0f, 0.0f);
  }
  std::fill(s + n, s + n + S, Complex(0.0f, 0.0f));
  Complex* soft = soft_.data() + S;
  std::copy(symbols_.begin(), symbols_.end(), soft_.begin());
  const TapPowers prior = precision();
  // The frame as it starts, kept for a turbo iteration or (4800 bit/s) its second walk; the
  // newest kept frame becomes the one held for its second walk.
  EstimateFrame* keep = record;
  const bool holding = secondWalk_ && latest_.valid;
  if (secondWalk_) {
    if (holding) {
      // The frame before waits for its second walk; one that never had it gives way (its tail
      // is then not what the second walk left).
      haveWalkedTail_ = haveWalkedTail_ && !held_.valid;
      held_ = latest_;
    }
    latest_.valid = false;
    keep = &latest_.frame;
  }
  const int moved = moved_;
  const float startFrequency = frequency_;
  if (keep) {
    std::copy(turned_.begin(), turned_.begin() + count, keep->samples.begin());
    std::fill(keep->samples.begin() + count, keep->samples.end(), Complex(0.0f, 0.0f));
    std::copy(known_.begin(), known_.begin() + n, keep->known.begin());
    std::copy(scrambler_.begin(), scrambler_.begin() + n, keep->value.begin());
    std::copy(history_.begin(), history_.begin() + historyCount_, keep->history.begin());
    keep->historyCount = historyCount_;
    std::copy(symbols_.begin(), symbols_.begin() + S, keep->before.begin());
    keep->previous = previous_;
    keep->precision = prior;
    keep->noise = noise_;
    keep->drift = drift_;
    keep->probeRatioBefore = lastProbeRatio_;
    keep->groups = groups, keep->data = data, keep->probe = probe, keep->kind = kind;
    keep->lead = lead_;
    keep->centroid = centroid_;
  }

  // A: forwards, each data group decided on the last estimate, then fitted with its probes.
  std::array<Estimate, kMaxGroups + 1> est;
  est[0] = previous_;
  Estimate before = previousBefore_;
  for (int g = 0; g < groups; ++g) {
    const int gs = g * group;
    MmseDfe dfe;
    for (int c = gs; c < gs + data; c += kRedesignSymbols) {
      const int stop = std::min(gs + data, c + kRedesignSymbols);
      const float t = 0.5f * static_cast<float>(c + stop - 1);
      const ChannelTaps h = extrapolate(before, est[g], t);
      dfe = designMmseDfe(h, noise_ + driftError(h, drift_, t - est[g].centre), pastDoubt(known_.data(), soft, c, stop, doubt_),
                          futureDoubt(s, c, stop), exactDoubt_);
      const float mse = std::max(1.0f - dfe.gain, kMinMse);
      float doubt = 0.0f;
      for (int k = c; k < stop; ++k) {
        const Complex y = dfe.output(r + 2 * k, s + k - 1, s + k + 1);
        out[k].y = y, out[k].mse = mse, out[k].gain = dfe.gain;
        soft[k] = softSymbol(kind, y / std::max(dfe.gain, 1e-3f), mse / std::max(dfe.gain, 1e-3f), scrambler_[k]);
        s[k] = soft[k];
        doubt += std::max(0.0f, 1.0f - std::norm(soft[k]));
      }
      doubt_ = doubt / static_cast<float>(stop - c);
    }
    // The probes through the group's last design, before any fit has seen them.
    double actual = 0.0;
    for (int k = gs + data; k < gs + group; ++k) {
      out[k].check = dfe.output(r + 2 * k, s + k - 1, s + k + 1);
      out[k].checkGain = dfe.gain;
      actual += std::norm(out[k].check / std::max(dfe.gain, 1e-3f) - scrambler_[k]);
    }
    // Where the probes came out worse than designed, the channel has moved off its trend and
    // the group's decisions are as doubtful: their expected values are taken with the probes'
    // error, so that the fit leans on the probes and does not follow wrong decisions (2400 BPS
    // SHORT on `poor` at 25 dB lost whole frames to fits that had).
    const float designed = std::max(1.0f - dfe.gain, kMinMse) / std::max(dfe.gain, 1e-3f);
    const float worse = static_cast<float>(actual / probe) / designed;
    if (worse > 1.0f)
      for (int k = gs; k < gs + data; ++k)
        soft[k] = softSymbol(kind, out[k].y / std::max(out[k].gain, 1e-3f), worse * out[k].mse / std::max(out[k].gain, 1e-3f), scrambler_[k]);
    // The probes' energy arrives lead_ symbols into their windows: so do the observations.
    const int first = gs + lead_, end = gs + group + lead_;
    est[g + 1] = {fitChannel(r, soft, first, end, prior).h, 0.5f * static_cast<float>(first + end - 1) - centroid_};
    before = est[g];
  }
  smooth(est.data() + 1, groups, false);
  // B: every group between the estimates on both sides.
  const FrameSymbols frame{s, soft, known_.data(), scrambler_.data(), noise_, drift_, exactDoubt_};
  equalise(frame, r, est.data(), groups + 1, groups, data, probe, kind, out);

  // B's decisions count for less where its probes came out worse than designed (a fade that the
  // estimates on either side did not see): C's fits then lean on the probes there.
  std::array<float, kFrameSymbols> designed;
  for (int k = 0; k < n; ++k) designed[k] = out[k].mse;
  calibrate(scrambler_.data(), out, groups, data, probe, lastProbeRatio_);
  for (int k = 0; k < n; ++k)
    if (!known_[k] && out[k].mse != designed[k])
      soft[k] = softSymbol(kind, out[k].y / std::max(out[k].gain, 1e-3f), out[k].mse / std::max(out[k].gain, 1e-3f), scrambler_[k]);

  // C: refitted around each probe group with B's decisions, and the final outputs.
  std::array<Estimate, kMaxGroups + 1> refit;
  std::array<TapPowers, kMaxGroups> powers;
  refit[0] = previous_;
  double residual = 0.0;
  int freedom = 0;
  for (int g = 0; g < groups; ++g) {
    const FitWindow w = probeGroupFit(g, data, probe, centroid_, n + lead_);
    const ChannelFit fit = fitChannel(r, soft, w.first, w.end, prior);
    refit[g + 1] = {fit.h, w.centre};
    const TapPowerMeasure measure = measureTapPowers(r, soft, w.first, w.end, noise_);
    powers[g] = measure.power;
    profileBias_ += kProfileUpdate * (kBiasShare * measure.bias - profileBias_);
    residual += fit.residual;
    freedom += fit.observations - kChannelTaps;
  }
  std::array<Estimate, kMaxGroups + 1> measured = refit;
  followCarrier(measured.data() + 1, groups);
  // The noise alone, where the samples hold known symbols only (the probe groups' later part):
  // decisions that went wrong cannot raise it there. It tells how much of the input's power is
  // the channel's (anchorProfile).
  double knownResidual = 0.0;
  int knownObservations = 0;
  for (int g = 0; g < groups; ++g) {
    const int probeStart = g * group + data;
    for (int m = probeStart + tail_; m < std::min(probeStart + probe + lead_, n); ++m)
      for (int p = 0; p < 2; ++p) {
        knownResidual += std::norm(r[2 * m + p] - predictSample(measured[g + 1].h, soft, m, p));
        ++knownObservations;
      }
  }
  if (knownObservations >= kMinKnownObservations) {
    const float measuredNoise = static_cast<float>(knownResidual / knownObservations);
    if (std::isfinite(measuredNoise)) knownNoise_ += kNoiseUpdate * (measuredNoise - knownNoise_);
  } else {
    knownNoise_ = noise_;
  }
  smooth(refit.data() + 1, groups, true);
  if (keep) {
    std::copy(refit.begin() + 1, refit.begin() + 1 + groups, keep->estimates.begin());
    keep->reach = smoothing_.reach();
    keep->trend = smoothing_.trend();
  }
  equalise(frame, r, refit.data(), groups + 1, groups, data, probe, kind, out);
  lastProbeRatio_ = calibrate(scrambler_.data(), out, groups, data, probe, lastProbeRatio_);

  // The noise comes from the fits' residuals, decisions that went wrong included: a frame whose
  // decisions failed raises it, and the next frames' equaliser leans less on a channel estimate
  // that may have followed them. (The median of the groups' residuals, rising at most twofold a
  // frame, lost messages on `poor` that this keeps.)
  if (freedom > 0) {
    const float measured = static_cast<float>(residual / freedom);
    if (measured > 0.0f && std::isfinite(measured)) noise_ += kNoiseUpdate * (measured - noise_);
  }
  for (int g = 1; g <= groups; ++g) {
    updateProfile(refit[g].h, powers[g - 1], kProfileUpdate);
    const float span = refit[g].centre - refit[g - 1].centre;
    const float power = std::max(tapPower(refit[g].h), tapPower(refit[g - 1].h));
    if (span > 0.0f && power > 0.0f) {
      ChannelTaps d;
      for (int i = 0; i < kChannelTaps; ++i) d[i] = refit[g].h[i] - refit[g - 1].h[i];
      const float measured = tapPower(d) / (power * span * span);
      if (std::isfinite(measured)) drift_ += kDriftUpdate * (measured - drift_);
    }
  }
  if (secondWalk_) {
    if (holding) {
      // Each frame's samples are turned back by the carrier offset followed when it was walked:
      // how much faster the held frame's turned, per symbol.
      const float turn = held_.frequency - startFrequency;
      std::array<Estimate, SmoothingReach::kMaxReach> next;
      const int nextCount = std::min(groups, SmoothingReach::kMaxReach);
      for (int i = 0; i < nextCount; ++i) {
        // Back into the held frame's window (moved since by `moved` samples) and carrier turn.
        const Estimate& m = measured[i + 1];
        const Complex back = std::polar(1.0f, -(0.5f * held_.frequency * static_cast<float>(moved) + turn * m.centre));
        for (int k = 0; k < kChannelTaps; ++k) {
          const int from = k - moved;
          next[i].h[k] = from >= 0 && from < kChannelTaps ? back * m.h[from] : Complex(0.0f, 0.0f);
        }
        next[i].centre = m.centre + static_cast<float>(held_.frame.symbols());
      }
      attachNext(held_, s, soft, next.data(), nextCount);
    }
    HeldFrame& f = latest_;
    f.valid = true;
    std::copy(symbols_.begin(), symbols_.end(), f.s.begin());
    std::copy(soft_.begin(), soft_.end(), f.soft.begin());
    std::copy(f.frame.history.begin(), f.frame.history.begin() + f.frame.historyCount, f.fits.begin());
    std::copy(measured.begin() + 1, measured.begin() + 1 + groups, f.fits.begin() + f.frame.historyCount);
    f.before = f.frame.historyCount, f.after = 0;
    f.frequency = startFrequency;
    f.movedBefore = moved;
    std::copy(out, out + n, f.out.begin());
    moved_ = 0;
  }
  anchorProfile(r, n);
  placeEnergy();
  historyCount_ = std::min(groups, SmoothingReach::kMaxReach);
  for (int i = 0; i < historyCount_; ++i) {
    history_[i] = measured[groups - historyCount_ + 1 + i];
    history_[i].centre -= static_cast<float>(n);
  }
  previous_ = {refit[groups].h, refit[groups].centre - static_cast<float>(n)};
  previousBefore_ = {refit[groups - 1].h, refit[groups - 1].centre - static_cast<float>(n)};
  const int placed = offset_;
  recentre();
  if (margins && offset_ == placed) lookOutside(input, startPhase, turnFrequency, s, n, group);
  std::copy(s + n - S, s + n, symbols_.begin());
}

void EstimateEqualiser::attachNext(HeldFrame& h, const Complex* s, const Complex* soft, const Estimate* fits,
                                   int count) const {
  const int n = h.frame.groups * (h.frame.data + h.frame.probe);
  // Only while the next frame's fits hold a fair share of the held frame's last one's power:
  // after the end of a transmission they are of noise, and would pull the held frame's last
  // estimates towards 0. (Its probes' errors tell less: in a fade the first walk's come out far
  // worse than designed, and the fits are still the best there is.)
  const float own = tapPower(h.fits[h.before + h.frame.groups - 1].h);
  int trusted = 0;
  while (trusted < count && tapPower(fits[trusted].h) >= kNextPowerShare * own) ++trusted;
  h.after = trusted;
  std::copy(fits, fits + trusted, h.fits.begin() + h.before + h.frame.groups);
  for (int j = 0; j < S; ++j) {
    h.s[S + n + j] = trusted > 0 ? s[j] : Complex(0.0f, 0.0f);
    h.soft[S + n + j] = trusted > 0 ? soft[j] : Complex(0.0f, 0.0f);
  }
}

bool EstimateEqualiser::secondWalk(Output* out) {
  if (!held_.valid) return false;
  HeldFrame& h = held_;
  h.valid = false;
  const int group = h.frame.data + h.frame.probe, n = h.frame.groups * group;
  if (haveWalkedTail_) {
    std::copy(walkedTail_.begin(), walkedTail_.end(), h.s.begin());
    std::copy(walkedTail_.begin(), walkedTail_.end(), h.soft.begin());
  }
  const Complex* r = h.frame.samples.data();
  Complex* soft = h.soft.data() + S;
  // The fits where the first walk's last one could not reach: the next frame's first symbols
  // are known now (up to where the samples kept end).
  const int reachEnd = h.after > 0 ? n + S : n + h.frame.lead;
  std::array<Estimate, 2 * SmoothingReach::kMaxReach + kMaxGroups> all = h.fits;
  Estimate previous = h.frame.previous;
  if (haveWalkedTail_ && walkedCount_ == h.before) {
    // The frame before as its own second walk refitted it (its last fit saw this frame's first
    // symbols, and its last estimate both sides).
    std::copy(walkedFits_.begin(), walkedFits_.begin() + walkedCount_, all.begin());
    previous = walkedLast_;
  }
  const int total = h.before + h.frame.groups + h.after;
  std::array<Estimate, kMaxGroups + 1 + SmoothingReach::kMaxReach> e;
  auto fit = [&] {
    for (int g = 0; g < h.frame.groups; ++g) {
      const FitWindow w = probeGroupFit(g, h.frame.data, h.frame.probe, h.frame.centroid, reachEnd);
      all[h.before + g] = {fitChannel(r, soft, w.first, w.end, h.frame.precision).h, w.centre};
    }
    e[0] = previous;
    for (int i = 0; i < h.frame.groups + h.after; ++i)
      e[i + 1] = {smoothedAt(all.data(), total, h.before + i, h.frame.reach, false, h.frame.trend), all[h.before + i].centre};
  };
  fit();
  const FrameSymbols frame{h.s.data() + S, soft, h.frame.known.data(), h.frame.value.data(), h.frame.noise, h.frame.drift, exactDoubt_};
  const int count = h.frame.groups + h.after + 1;
  equalise(frame, r, e.data(), count, h.frame.groups, h.frame.data, h.frame.probe, h.frame.kind, out);
  for (int pass = 1; pass < kSecondWalkPasses; ++pass) {
    // Each walk's decisions, doubted more where its probes came out worse than designed, are the
    // next one's fits and later symbols.
    std::array<float, kFrameSymbols> designed;
    for (int k = 0; k < n; ++k) designed[k] = out[k].mse;
    calibrate(h.frame.value.data(), out, h.frame.groups, h.frame.data, h.frame.probe, h.frame.probeRatioBefore);
    for (int k = 0; k < n; ++k)
      if (!h.frame.known[k] && out[k].mse != designed[k])
        soft[k] = softSymbol(h.frame.kind, out[k].y / std::max(out[k].gain, 1e-3f), out[k].mse / std::max(out[k].gain, 1e-3f), h.frame.value[k]);
    fit();
    equalise(frame, r, e.data(), count, h.frame.groups, h.frame.data, h.frame.probe, h.frame.kind, out);
  }
  calibrate(h.frame.value.data(), out, h.frame.groups, h.frame.data, h.frame.probe, h.frame.probeRatioBefore);
  std::copy(h.s.begin() + n, h.s.begin() + n + S, walkedTail_.begin());
  // Into the next frame's window (latest_ is that frame) and time.
  const int moved = latest_.movedBefore;
  const float turn = h.frequency - latest_.frequency;
  auto forward = [&](const Estimate& from) {
    Estimate to;
    to.centre = from.centre - static_cast<float>(n);
    const Complex on = std::polar(1.0f, 0.5f * h.frequency * static_cast<float>(moved) + turn * to.centre);
    for (int k = 0; k < kChannelTaps; ++k) {
      const int at = k + moved;
      to.h[k] = at >= 0 && at < kChannelTaps ? on * from.h[at] : Complex(0.0f, 0.0f);
    }
    return to;
  };
  walkedCount_ = std::min(h.frame.groups, SmoothingReach::kMaxReach);
  for (int i = 0; i < walkedCount_; ++i) walkedFits_[i] = forward(all[h.before + h.frame.groups - walkedCount_ + i]);
  walkedLast_ = forward(e[h.frame.groups]);
  haveWalkedTail_ = latest_.valid;
  return true;
}

bool EstimateEqualiser::releaseHeld(Output* out) {
  held_.valid = false;
  haveWalkedTail_ = false;
  if (!latest_.valid) return false;
  latest_.valid = false;
  std::copy(latest_.out.begin(), latest_.out.begin() + latest_.frame.groups * (latest_.frame.data + latest_.frame.probe), out);
  return true;
}

}  // namespace rqvel

#include "preamble_detector.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "front_end.h"

namespace rqvel {
namespace {

constexpr int kSegmentSymbols = 32;
constexpr int kSegments = kPreambleCommonSymbols / kSegmentSymbols;  // 9
constexpr int kCorrelatedPositions = 1024;
constexpr int kParityPositions = kCorrelatedPositions / 2;
// The hypotheses' grid: coarse turns of the whole block, fine steps within each.
constexpr double kCoarseSpacingHz = 125.0;
constexpr double kFineSpacingHz = 25.0;
constexpr int kPieceSymbols = 8;
constexpr int kPieces = kSegmentSymbols / kPieceSymbols;
// Floor of the peak in the level figure: a silent input must not give log10(0).
constexpr float kMinLevelPeak = 1e-10f;
// Mode and count are read on the two strongest paths of the latest frame, within this many
// samples of the frame start (8 ms): on a fading two-path channel the path that was strongest
// over two frames may be the weaker one now, and the other path's copy of the neighbouring
// fields then decides the count. A second path must be clearly apart from the first and carry a
// quarter of its power.
constexpr int kPathSpan = 40;
constexpr int kPathSeparation = 4;
constexpr float kSecondPathShare = 0.25f;
constexpr float kMinPathPeakToMean = 4.0f;
// The common part's signal-to-noise ratio per symbol reads about 1 dB above the channel's in
// 3 kHz on white noise from 0 to 25 dB (2400, 600 and 75 BPS SHORT and 1200 BPS LONG, three
// noise seeds each: 0.3 to 1.6 dB above); past about 30 dB the fit's own misadjustment shows.
constexpr double kPreambleSnrOffsetDb = -0.9;
constexpr float kMinPreambleSnrDb = -20.0f;
constexpr float kMaxPreambleSnrDb = 60.0f;

}  // namespace

double hypothesisHz(int hypothesis) {
  const int coarse = hypothesis / kFineHypotheses - kCoarseHypotheses / 2;
  const int fine = hypothesis % kFineHypotheses - kFineHypotheses / 2;
  return coarse * kCoarseSpacingHz + fine * kFineSpacingHz;
}

float hypothesisStep(int hypothesis) { return static_cast<float>(-hypothesisHz(hypothesis) * M_PI / 2400.0); }

namespace {

// The coarse turn of the block (sample n times e^(+j*n*step)) by a phasor recurrence in double
// precision; each phasor goes to the display when there is one.
void turnBlock(const Complex* in, Complex* out, float step, DisplayQueue* display) {
  const std::complex<double> rotate = std::polar(1.0, static_cast<double>(step));
  std::complex<double> phasor(1.0, 0.0);
  for (int n = 0; n < kSamplesPerStep; ++n) {
    const Complex p(static_cast<float>(phasor.real()), static_cast<float>(phasor.imag()));
    if (display) display->push(p);
    out[n] = in[n] * p;
    phasor *= rotate;
  }
}

}  // namespace

float squelchThreshold(float squelchLevel) {
  if (squelchLevel == 8.0f) return 0.5f;
  if (squelchLevel == 9.0f) return 2.0f;
  if (squelchLevel == 10.0f) return 3.0f;
  return squelchLevel;
}

bool countFitsMode(int mode, int count) {
  if (count <= 2) return true;
  return mode == 1 || mode == 3 || mode == 5 || mode == 7 || mode == 9 || mode == 11;
}

bool passesModeStrength(int mode, float snrDb, float peak) {
  switch (mode) {
    case 0: case 1: return !(snrDb <= -15.0f || peak <= 0.99f);
    case 2: case 3: return !(snrDb <= -2.0f || peak <= 1.5f);
    case 4: case 5: return !(snrDb <= 0.0f || peak <= 2.0f);
    case 13: return peak > 10.0f;
    default: return peak > 2.0f;
  }
}

float correctionToHz(float correction) {
  return static_cast<float>(-static_cast<double>(correction) * 2400.0 / M_PI);
}

PreambleDetector::PreambleDetector(const ModemContext& ctx) : ctx_(ctx) {
  for (int i = 0; i < kPreambleCommonSymbols; ++i) {
    commonRe_[i] = ctx.tables.common[i].real();
    commonIm_[i] = ctx.tables.common[i].imag();
  }
  for (int f = 0; f < kFineHypotheses; ++f)
    for (int j = 0; j < kPieces; ++j) {
      const double hz = (f - kFineHypotheses / 2) * kFineSpacingHz;
      const double angle = -2.0 * M_PI * hz * (2.0 * kPieceSymbols * j) / 4800.0;
      piecePhasor_[f][j] = Complex(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
    }
}

float PreambleDetector::storedCorrelation(int hyp, int slot, int position) const {
  if (hyp < 0 || hyp >= kHypotheses || slot < 0 || slot > 1) return 0.0f;
  if (position < 0 || position >= kCorrelatedPositions) return 0.0f;
  return history_[hyp][slot][position];
}

void PreambleDetector::multipathProfile(int frameStart, float* weights) const {
  for (int o = 0; o < kWalshOffsets; ++o) {
    const int p = frameStart - 16 - kWalshLead + o;
    weights[o] = storedCorrelation(hypothesis_, 1, p) + storedCorrelation(hypothesis_, 0, p);
  }
}

// The sums run over positions in the innermost loop so that they vectorise (on x86 also in a
// version for the wider vectors of processors that have them, chosen when the program starts).
// Each segment's correlation is the sum of its pieces', each piece turned by the fine
// hypothesis's offset over the piece's place in the segment; with no fine offset that is the
// segment's own correlation.
// (Not under the sanitizers: their runtime is not up yet when the loader runs the version's
// resolver, which then crashes the program before it starts.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx2", "default")))
#endif
void PreambleDetector::correlateCoarse(int coarse, Peak* peaks) {
  const Complex* x = work_.data();
  for (int k = 0; k < kHalf; ++k) {
    splitRe_[0][k] = x[2 * k].real();
    splitIm_[0][k] = x[2 * k].imag();
    splitRe_[1][k] = x[2 * k + 1].real();
    splitIm_[1][k] = x[2 * k + 1].imag();
  }
  std::array<float, kFineHypotheses * kPieces> wr, wi;
  for (int f = 0; f < kFineHypotheses; ++f)
    for (int j = 0; j < kPieces; ++j) wr[f * kPieces + j] = piecePhasor_[f][j].real(), wi[f * kPieces + j] = piecePhasor_[f][j].imag();
  std::array<std::array<float, kPositions>, kFineHypotheses> corr;
  for (int parity = 0; parity < 2; ++parity) {
    std::array<std::array<float, kParityPositions>, kFineHypotheses> power{};
    for (int s = 0; s < kSegments; ++s) {
      const float* tr = commonRe_.data() + s * kSegmentSymbols;
      const float* ti = commonIm_.data() + s * kSegmentSymbols;
      const float* xr = splitRe_[parity].data() + s * kSegmentSymbols;
      const float* xi = splitIm_[parity].data() + s * kSegmentSymbols;
      for (int k = 0; k < kParityPositions; ++k) {
        float pr[kPieces], pi[kPieces];
#pragma GCC unroll 4
        for (int j = 0; j < kPieces; ++j) {
          float re = 0.0f, im = 0.0f;
#pragma GCC unroll 8
          for (int i = j * kPieceSymbols; i < (j + 1) * kPieceSymbols; ++i) {
            re += xr[k + i] * tr[i] + xi[k + i] * ti[i];
            im += xi[k + i] * tr[i] - xr[k + i] * ti[i];
          }
          pr[j] = re, pi[j] = im;
        }
#pragma GCC unroll 5
        for (int f = 0; f < kFineHypotheses; ++f) {
          float re = 0.0f, im = 0.0f;
#pragma GCC unroll 4
          for (int j = 0; j < kPieces; ++j) {
            re += pr[j] * wr[f * kPieces + j] - pi[j] * wi[f * kPieces + j];
            im += pr[j] * wi[f * kPieces + j] + pi[j] * wr[f * kPieces + j];
          }
          power[f][k] += re * re + im * im;
        }
      }
    }
    for (int f = 0; f < kFineHypotheses; ++f)
      for (int k = 0; k < kParityPositions; ++k) corr[f][2 * k + parity] = power[f][k];
  }
  for (int f = 0; f < kFineHypotheses; ++f) {
    const int hyp = coarse * kFineHypotheses + f;
    Peak& peak = peaks[hyp];
    peak = Peak{};
    auto& previous = history_[hyp][0];
    auto& latest = history_[hyp][1];
    for (int p = 0; p < kCorrelatedPositions; ++p) {
      previous[p] = latest[p];
      latest[p] = corr[f][p];
    }
    for (int p = kFirstFramePosition; p <= kLastFramePosition; ++p) {
      const float score = latest[p] + previous[p];
      if (score > peak.max) {
        peak.max = score;
        peak.position = p;
      }
      peak.min = std::min(peak.min, score);
    }
  }
}

// The phase step over 32 symbols between the common part's 32-symbol segments, each first
// summed against the known symbols, with the block turned by the chosen hypothesis's offset:
// within about 37 Hz of it, which the hypotheses' 25 Hz spacing leaves room for. Summed first,
// a segment carries 32 symbols' signal over their noise; the products of single symbols 32
// apart were noise times noise near the noise floor, and scattered by 7 Hz at -11 dB (a count
// field read 10 Hz off lost most of its correlation).
float PreambleDetector::fineFrequency(const Complex* baseband, int position) const {
  const float step = hypothesisStep(hypothesis_);
  const std::complex<double> rotate = std::polar(1.0, 2.0 * static_cast<double>(step));
  std::complex<double> phasor(1.0, 0.0);
  const Complex* x = baseband + position;
  std::array<std::complex<double>, kSegments> segment{};
  for (int a = 0; a < kPreambleCommonSymbols; ++a) {
    const Complex y = x[2 * a] * Complex(static_cast<float>(phasor.real()), static_cast<float>(phasor.imag())) *
                      std::conj(ctx_.tables.common[a]);
    segment[a / kSegmentSymbols] += std::complex<double>(y.real(), y.imag());
    phasor *= rotate;
  }
  std::complex<double> z(0.0, 0.0);
  for (int s = 0; s + 1 < kSegments; ++s) z += segment[s] * std::conj(segment[s + 1]);
  const float residual = static_cast<float>(std::atan2(z.imag(), z.real()) / (2.0 * kSegmentSymbols));
  return residual + step;
}

Complex PreambleDetector::commonCorrelation(const Complex* baseband, int position, float correction) const {
  if (position < kFirstFramePosition || position > kLastFramePosition) return Complex(0.0f, 0.0f);
  const Complex* x = baseband + position;
  double re = 0.0, im = 0.0;
  for (int a = 0; a < kPreambleCommonSymbols; ++a) {
    const double theta = static_cast<double>(correction) * 2.0 * a;
    const Complex v = x[2 * a] * Complex(static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta))) *
                      std::conj(ctx_.tables.common[a]);
    re += v.real();
    im += v.imag();
  }
  return Complex(static_cast<float>(re), static_cast<float>(im));
}

// The symbol samples hold each symbol spread over its neighbours (the transmit pulse and the
// front end's filter are not a matched pair) and over every path of the channel: the signal is
// what a channel fitted to the common part's known symbols explains (symbol_channel_fit.h),
// over four pieces (three read 28 dB at 30 dB on white noise, after the AGC's ramp). With only
// 5 taps on the frame start an echo 2 ms away counted as noise: two equal paths read 2 dB at
// 30 dB; a carrier 2.6 Hz off (the frame's estimate, biased by two equal paths 1 ms apart) read
// 14 dB there until the fit followed the pieces' turn.
double PreambleDetector::commonSymbolSnr(const Complex* baseband, int position, float correction) const {
  if (position < kFirstFramePosition || position > kLastFramePosition) return -1.0;
  constexpr int kSnrPieces = 4;
  const Complex* x = baseband + position;
  std::array<Complex, kPreambleCommonSymbols> y;
  for (int i = 0; i < kPreambleCommonSymbols; ++i) {
    const double theta = static_cast<double>(correction) * 2.0 * i;
    y[i] = x[2 * i] * Complex(static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta)));
  }
  return snrFit_.fit(y.data(), ctx_.tables.common.data(), kPreambleCommonSymbols, kSnrPieces).ratio();
}

PreambleDetector::Found PreambleDetector::detect(const Complex* baseband, DisplayQueue* display) {
  std::array<Peak, kHypotheses> peaks;
  for (int c = 0; c < kCoarseHypotheses; ++c) {
    const int centre = c * kFineHypotheses + kFineHypotheses / 2;
    // The two copies next to nominal feed the display's ring, as many points as it shows.
    const bool shown = c == kCoarseHypotheses / 2 - 1 || c == kCoarseHypotheses / 2 + 1;
    turnBlock(baseband, work_.data(), hypothesisStep(centre), shown ? display : nullptr);
    correlateCoarse(c, peaks.data());
  }
  // The strongest hypothesis; of equal ones the nearest to nominal.
  hypothesis_ = kUnshiftedHypothesis;
  for (int d = 1; d <= kHypotheses / 2; ++d)
    for (int h : {kUnshiftedHypothesis - d, kUnshiftedHypothesis + d})
      if (peaks[h].max > peaks[hypothesis_].max) hypothesis_ = h;
  const Peak& chosen = peaks[hypothesis_];

  const float correction = fineFrequency(baseband, chosen.position);
  if (ctx_.txState.load() == TX_IDLE) ctx_.emitValue(EV_FREQ_ERROR, correctionToHz(correction));

  const float levelPeak = std::max(chosen.max, kMinLevelPeak);
  levelDb_ = static_cast<float>((20.0 * std::log10(2.0 * levelPeak) + levelDb_) / 2.5 - 1.5);
  ctx_.emitValue(EV_SNR, levelDb_);
  double energy = 0.0;
  for (int i = 0; i < kPreambleCommonSymbols; ++i) energy += std::norm(baseband[chosen.position + 2 * i]);
  const double explained = energy > 0.0 ? history_[hypothesis_][1][chosen.position] / (kSegmentSymbols * energy) : 0.0;
  return Found{chosen.position, correction, chosen.max, chosen.min, static_cast<float>(std::min(explained, 1.0))};
}

float preambleSnrFromSymbolSnr(double symbolSnr) {
  if (!(symbolSnr > 0.0)) return kMinPreambleSnrDb;
  const double db = 10.0 * std::log10(symbolSnr) + kPreambleSnrOffsetDb;
  return static_cast<float>(std::clamp(db, static_cast<double>(kMinPreambleSnrDb), static_cast<double>(kMaxPreambleSnrDb)));
}

// The strength test of the PMAG option keeps its own figure of the correlation peak (see
// passesPmag); the operator is shown the frame's signal-to-noise ratio.
void PreambleDetector::reportSnr(const Complex* baseband, const Found& f) {
  preambleSnrDb_ = preambleSnrFromSymbolSnr(commonSymbolSnr(baseband, f.position, f.correction));
  ctx_.emitValue(EV_SNR, preambleSnrDb_);
  ctx_.emitValue(EV_SNR_PEAK, preambleSnrDb_);
}

int PreambleDetector::pathPositions(int position, std::array<int, 2>& paths) const {
  const auto& latest = history_[hypothesis_][1];
  const int from = std::max(0, position - kPathSpan);
  const int to = std::min(kCorrelatedPositions - 1, position + kPathSpan);
  int strongest = position;
  double sum = 0.0;
  for (int p = from; p <= to; ++p) {
    if (latest[p] > latest[strongest]) strongest = p;
    sum += latest[p];
  }
  const auto isPeak = [&](int p) {
    for (int q = std::max(from, p - 2); q <= std::min(to, p + 2); ++q)
      if (latest[q] > latest[p]) return false;
    return true;
  };
  int second = -1;
  for (int p = from; p <= to; ++p)
    if (std::abs(p - strongest) > kPathSeparation && isPeak(p) && (second < 0 || latest[p] > latest[second])) second = p;
  paths = {strongest, second};
  // Paths only stand out of a frame that correlates clearly; in a noisy one a second "path" is
  // just noise added to the reading.
  const bool clear = latest[strongest] >= kMinPathPeakToMean * sum / (to - from + 1);
  return clear && second >= 0 && latest[second] >= kSecondPathShare * latest[strongest] ? 2 : 1;
}

int PreambleDetector::latestPath(int position, int maxSpread) const {
  std::array<int, 2> paths;
  if (pathPositions(position, paths) < 2 || std::abs(paths[0] - paths[1]) > maxSpread) return position;
  return std::max(paths[0], paths[1]);
}

void PreambleDetector::readModeAndCount(const Complex* baseband, int position, float correction, PreambleDetection& d,
                                        DisplayQueue* display, bool report) const {
  constexpr int kLength = 320;
  std::array<int, 2> paths;
  const int n = pathPositions(position, paths);
  std::array<std::array<Complex, kLength>, 2> r;
  for (int k = 0; k < n; ++k)
    derotate(baseband + paths[k] + 576, r[k].data(), kLength, correction, [display, k, report](Complex phasor) {
      if (report && display && k == 0) display->push(phasor);
    });
  if (report && ctx_.txState.load() == TX_IDLE) ctx_.emitValue(EV_FREQ_ERROR, correctionToHz(correction));

  // Power of the correlation with ref, summed over the paths.
  auto power = [&r, n](int offset, const Complex* ref, int length) {
    float total = 0.0f;
    for (int k = 0; k < n; ++k) {
      float re = 0.0f, im = 0.0f;
      for (int i = 0; i < length; ++i) {
        const Complex x = r[k][offset + 2 * i];
        re += x.real() * ref[i].real() + x.imag() * ref[i].imag();
        im += x.imag() * ref[i].real() - x.real() * ref[i].imag();
      }
      total += re * re + im * im;
    }
    return total;
  };
  float best = 0.0f;
  d.mode = 0;
  for (int m = 0; m <= kMode4800Uncoded; ++m) {
    const float pw = power(0, ctx_.tables.modeSymbols[m].data(), kPreambleModeSymbols);
    d.modePower[m] = pw;
    if (pw > best) {
      best = pw;
      d.mode = m;
    }
  }
  best = 0.0f;
  d.count = 0;
  for (int c = 0; c < kPreambleCounts; ++c) {
    const float pw = power(128, ctx_.tables.countSymbols[c].data(), kPreambleCountSymbols);
    d.countPower[c] = pw;
    if (pw > best) {
      best = pw;
      d.count = c;
    }
  }
  // An unfaded 96-symbol count field correlates about as strongly as the frame's 288-symbol
  // common part does over its nine segments.
  const float common = history_[hypothesis_][1][position];
  d.countShare = common > 0.0f ? best / common : 0.0f;
}

bool PreambleDetector::passesPmag(int mode, float peak) const {
  if (ctx_.options.pmag.load() != 1) return true;
  return passesModeStrength(mode, static_cast<float>(10.0 * std::log10(std::max(peak, kMinLevelPeak) / 2.0)), peak);
}

bool PreambleDetector::passesSearchTests(const Found& f) const {
  if (8.0f * f.floor >= f.peak) return false;
  if (f.peak <= squelchThreshold(ctx_.options.squelchLevel.load())) return false;
  const float hz = correctionToHz(f.correction);
  return hz < kFrequencyWindowHz && hz > -kFrequencyWindowHz;
}

PreambleDetection PreambleDetector::search(const Complex* baseband, DisplayQueue* display) {
  const Found f = detect(baseband, display);
  PreambleDetection d;
  d.freqCorrection = f.correction;
  d.peak = f.peak;
  d.explained = f.explained;
  const float hz = correctionToHz(f.correction);
  const bool inWindow = hz < kFrequencyWindowHz && hz > -kFrequencyWindowHz;
  if (8.0f * f.floor >= f.peak || f.peak <= squelchThreshold(ctx_.options.squelchLevel.load())) {
    if (inWindow && f.peak > 0.0f) {
      readModeAndCount(baseband, f.position, f.correction, d, nullptr, false);
      d.weak = f.position;
    }
    return d;
  }
  reportSnr(baseband, f);
  readModeAndCount(baseband, f.position, f.correction, d, display);
  if (!inWindow) return d;
  d.frame = f.position;
  if (!countFitsMode(d.mode, d.count)) return d;
  if (!passesPmag(d.mode, f.peak)) return d;
  d.position = f.position;
  return d;
}

PreambleDetection PreambleDetector::track(const Complex* baseband, DisplayQueue* display) {
  const Found f = detect(baseband, display);
  PreambleDetection d;
  d.freqCorrection = f.correction;
  d.peak = f.peak;
  d.explained = f.explained;
  if (f.peak <= 0.5f) return d;
  reportSnr(baseband, f);
  readModeAndCount(baseband, f.position, f.correction, d, display);
  if (passesSearchTests(f)) d.frame = f.position;
  if (countFitsMode(d.mode, d.count)) d.position = f.position;
  return d;
}

}  // namespace rqvel

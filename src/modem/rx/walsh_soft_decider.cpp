#include "walsh_soft_decider.h"

#include <algorithm>
#include <cmath>

#include "turbo_loop.h"

namespace rqvel {
namespace {

// The losing correlations of a clean input (a loopback without noise) are 0: the noise is held
// at this fraction of the strongest path's power so that such blocks count as clear.
constexpr float kMinNoiseFraction = 1e-3f;
// The reference memories: forgetting factors per block (13.3 ms) on either side.
constexpr std::array<float, WalshSoftDecider::kMemories> kForgetting = {0.5f, 0.8f, 0.95f};
// The least share of the path power a reference is taken to miss (it is never exact: the
// carrier and the path gains move).
constexpr float kMinMiss = 0.02f;
// Neighbouring offsets (half a symbol apart) see much the same noise and the same path: the
// sum over offsets counts evidence about twice over.
constexpr float kOffsetOverlap = 0.5f;
// Noise alone leaves the sum of the gains' products a lag apart about the root of the sum of
// their squared magnitudes: the sum must stand this many times above that for its angle to be
// taken as the carrier's turn.
constexpr double kTurnSignificance = 3.0;
// How many times its doubt an offset's power must stand above 0 to count as a path.
constexpr float kPowerSignificance = 3.0f;
// The most a reference is scaled up by to match the gains it predicts.
constexpr double kMaxReferenceScale = 2.0;

float logSumExp(float a, float b) {
  const float m = std::max(a, b);
  return m + std::log1p(std::exp(-std::abs(a - b)));
}

constexpr std::array<float, 4> kNoPrior{};

int strongest(const std::array<float, 4>& v) { return static_cast<int>(std::max_element(v.begin(), v.end()) - v.begin()); }

}  // namespace

// The follower's turn is put back: at low SNR it wanders by a hertz or two from block to block
// with the noise, and the reference follows the carrier more smoothly than it can.
void WalshSoftDecider::add(const Correlations& c, float turn) {
  blocks_.push_back(c);
  const Complex back = std::polar(1.0f, turn);
  for (auto& row : blocks_.back())
    for (Complex& v : row) v *= back;
}

void WalshSoftDecider::shift(int move) {
  for (Correlations& c : blocks_)
    for (auto& row : c) {
      const auto old = row;
      for (int i = 0; i < kOffsets; ++i) {
        const int from = i + move;
        row[i] = (from >= 0 && from < kOffsets) ? old[from] : Complex(0.0f, 0.0f);
      }
    }
}

// The noise from the losing patterns, the path powers from the winning one: first by each
// block's strongest pattern over all offsets, then once more by the patterns' probabilities.
void WalshSoftDecider::learnLevels() {
  const int n = total();
  std::vector<std::array<float, 4>> p(n);
  for (int b = 0; b < n; ++b) {
    std::array<float, 4> e{};
    for (int k = 0; k < 4; ++k)
      for (const Complex& v : blocks_[b][k]) e[k] += std::norm(v);
    p[b].fill(0.0f);
    p[b][strongest(e)] = 1.0f;
  }
  for (int pass = 0; pass < 2; ++pass) {
    double losers = 0.0, loserWeight = 0.0;
    float peak = 0.0f;
    std::array<double, kOffsets> all{};
    for (int b = 0; b < n; ++b)
      for (int k = 0; k < 4; ++k)
        for (int o = 0; o < kOffsets; ++o) {
          const float e = std::norm(blocks_[b][k][o]);
          losers += (1.0f - p[b][k]) * e;
          all[o] += e;
          if (p[b][k] > 0.5f) peak = std::max(peak, e);
        }
    for (int b = 0; b < n; ++b)
      for (int k = 0; k < 4; ++k) loserWeight += (1.0f - p[b][k]) * kOffsets;
    const float level = loserWeight > 0.0 ? static_cast<float>(losers / loserWeight) : 0.0f;
    noise_ = std::max(level, kMinNoiseFraction * peak);
    if (!std::isfinite(noise_) || !(noise_ > 0.0f)) {
      noise_ = 0.0f;
      return;
    }
    // An offset's power is the mean of n blocks' four energies less four noise levels, which
    // leaves about 2 / sqrt(n) noise levels of doubt: below a few times that it holds no path,
    // and weighing it would only add its noise.
    const float doubt = kPowerSignificance * 2.0f * noise_ / std::sqrt(static_cast<float>(n));
    for (int o = 0; o < kOffsets; ++o) {
      const float s = static_cast<float>(all[o] / n) - 4.0f * noise_;
      power_[o] = s > doubt ? s : 0.0f;
    }
    if (pass == 0)
      for (int b = 0; b < n; ++b) probabilities(blocks_[b], p[b], kNoPrior);
  }
}

// The patterns' probabilities from the power-weighted square-law sum (no reference).
void WalshSoftDecider::probabilities(const Correlations& c, std::array<float, 4>& p, const std::array<float, 4>& prior) const {
  std::array<float, 4> metric{};
  for (int o = 0; o < kOffsets; ++o) {
    const float s = power_[o];
    if (!(s > 0.0f)) continue;
    const float alpha = s / (noise_ * (noise_ + s));
    for (int n = 0; n < 4; ++n) metric[n] += alpha * std::norm(c[n][o]);
  }
  for (int n = 0; n < 4; ++n) metric[n] = kOffsetOverlap * metric[n] + prior[n];
  const float top = *std::max_element(metric.begin(), metric.end());
  float sum = 0.0f;
  for (int n = 0; n < 4; ++n) sum += (p[n] = std::exp(metric[n] - top));
  for (float& v : p) v /= sum;
}

// Each block's reference: the gains of the blocks on both sides (not its own), forgotten by
// the factor per block of distance, shrunk towards 0 where the offset holds little power
// against the reference's own noise.
void WalshSoftDecider::references(float forgetting, std::vector<Gains>& out) {
  const int n = total();
  out.resize(n);
  later_.resize(n);
  std::vector<float> laterWeight(n), laterSquares(n);
  Gains acc{};
  float w = 0.0f, w2 = 0.0f;
  for (int b = n - 1; b >= 0; --b) {
    later_[b] = acc;
    laterWeight[b] = w, laterSquares[b] = w2;
    for (int o = 0; o < kOffsets; ++o) acc[o] = forgetting * acc[o] + forgetting * gains_[b][o];
    w = forgetting * (w + 1.0f), w2 = forgetting * forgetting * (w2 + 1.0f);
  }
  acc.fill(Complex(0.0f, 0.0f));
  w = w2 = 0.0f;
  for (int b = 0; b < n; ++b) {
    const float weight = w + laterWeight[b], squares = w2 + laterSquares[b];
    Gains& r = out[b];
    if (weight > 0.0f) {
      const float estimateNoise = noise_ * squares / (weight * weight);
      for (int o = 0; o < kOffsets; ++o) {
        const float s = std::max(power_[o], 0.0f);
        r[o] = s > 0.0f ? (acc[o] + later_[b][o]) * (s / ((s + estimateNoise) * weight)) : Complex(0.0f, 0.0f);
      }
    } else {
      r.fill(Complex(0.0f, 0.0f));
    }
    for (int o = 0; o < kOffsets; ++o) acc[o] = forgetting * acc[o] + forgetting * gains_[b][o];
    w = forgetting * (w + 1.0f), w2 = forgetting * forgetting * (w2 + 1.0f);
  }
}

// How far a reference holds, without the decisions: exactly one pattern of each block holds
// the signal, so the sum over the four patterns of their correlation with the reference is the
// path gains' correlation with it plus noise of mean 0, and the four patterns' energy less four
// noise levels is the path power. The gains regressed on the reference give its scale (which
// makes up for its shrinking by doubtful blocks, and falls to 0 where it holds nothing); the
// share of the path power the scaled reference misses is returned.
float WalshSoftDecider::unexplained(std::vector<Gains>& reference) const {
  double power = 0.0;
  for (float s : power_) power += s;
  power *= total();
  double cross = 0.0, own = 0.0;
  for (int b = 0; b < total(); ++b)
    for (int o = 0; o < kOffsets; ++o) {
      const Complex sum = blocks_[b][0][o] + blocks_[b][1][o] + blocks_[b][2][o] + blocks_[b][3][o];
      cross += (sum * std::conj(reference[b][o])).real();
      own += std::norm(reference[b][o]);
    }
  if (!(power > 0.0) || !(own > 0.0) || !(cross > 0.0)) return 1.0f;
  const double scale = std::min(cross / own, kMaxReferenceScale);
  for (Gains& r : reference)
    for (Complex& v : r) v *= static_cast<float>(scale);
  const double explained = cross * cross / own;
  const float share = static_cast<float>(1.0 - explained / power);
  return std::isfinite(share) ? std::clamp(share, 0.0f, 1.0f) : 1.0f;
}

void WalshSoftDecider::blockMetrics(const Correlations& c, const Gains& reference, float miss,
                                    std::array<float, 4>& metric) const {
  metric.fill(0.0f);
  for (int o = 0; o < kOffsets; ++o) {
    const float s = power_[o];
    if (!(s > 0.0f)) continue;
    const float spread = miss * s;
    const float v1 = noise_ + spread;
    const float alpha = spread / (noise_ * v1), beta = 2.0f / v1;
    const Complex h = std::conj(reference[o]);
    for (int n = 0; n < 4; ++n) metric[n] += alpha * std::norm(c[n][o]) + beta * (h * c[n][o]).real();
  }
  const float overlap = kOffsetOverlap;
  for (float& m : metric) m *= overlap;
}

// What the carrier follower left over: the blocks' gains turn by a steady angle per block (a
// residual of 1 Hz turns them by 0.08 rad, which the long reference would smear over two
// radians; a preamble's estimate at -11 dB was 9.5 Hz off, 0.8 rad a block). Estimated from
// the paths' gains a lag apart, coarse to fine, and taken out of the correlations and the gains.
void WalshSoftDecider::removeTurn() {
  const int n = total();
  double turn = 0.0;
  for (int lag : {1, 4, 16}) {
    if (lag >= n) break;
    std::complex<double> z(0.0, 0.0);
    double squares = 0.0;
    for (int b = 0; b + lag < n; ++b) {
      std::complex<double> t(0.0, 0.0);
      for (int o = 0; o < kOffsets; ++o)
        if (power_[o] > 0.0f) t += std::complex<double>(gains_[b + lag][o] * std::conj(gains_[b][o]));
      t *= std::polar(1.0, -turn * lag);
      z += t;
      squares += std::norm(t);
    }
    if (!(std::abs(z) > kTurnSignificance * std::sqrt(squares))) break;
    turn += std::arg(z) / lag;
  }
  if (turn == 0.0) return;
  for (int b = 0; b < n; ++b) {
    const std::complex<double> r = std::polar(1.0, -turn * b);
    const Complex back(static_cast<float>(r.real()), static_cast<float>(r.imag()));
    for (auto& row : blocks_[b])
      for (Complex& v : row) v *= back;
    for (Complex& v : gains_[b]) v *= back;
  }
}

void WalshSoftDecider::endBlock() {
  const int keep = std::min(total(), kContextBlocks);
  blocks_.erase(blocks_.begin(), blocks_.end() - keep);
  context_ = keep;
}

namespace {

// The patterns' log-priors from the code's values of their two bits (positive for a 0 bit).
std::array<float, 4> patternPrior(float bit0, float bit1) {
  const float a = 0.5f * bit0, b = 0.5f * bit1;
  return {a + b, a - b, -a - b, -a + b};
}

}  // namespace

bool WalshSoftDecider::decide(float* soft, const float* prior) {
  const int n = total();
  if (held() == 0) return false;
  learnLevels();
  if (!(noise_ > 0.0f)) return false;
  gains_.resize(n);
  sure_.resize(n);
  gainNoise_.resize(n);
  for (int b = 0; b < n; ++b) {
    std::array<float, 4> p;
    const bool own = prior && b >= context_;
    probabilities(blocks_[b], p, own ? patternPrior(prior[2 * (b - context_)], prior[2 * (b - context_) + 1]) : kNoPrior);
    for (int o = 0; o < kOffsets; ++o) {
      Complex g(0.0f, 0.0f);
      for (int k = 0; k < 4; ++k) g += p[k] * blocks_[b][k][o];
      gains_[b][o] = g;
    }
    sure_[b] = *std::max_element(p.begin(), p.end());
    gainNoise_[b] = 0.0f;
    for (float v : p) gainNoise_[b] += v * v;
  }
  removeTurn();
  float bestMiss = 2.0f;
  for (float f : kForgetting) {
    references(f, reference_);
    const float miss = unexplained(reference_);

    if (miss < bestMiss) bestMiss = miss, best_.swap(reference_);
  }
  const float miss = std::max(bestMiss, kMinMiss);
  for (int b = context_; b < n; ++b) {
    std::array<float, 4> metric;
    blockMetrics(blocks_[b], best_[b], miss, metric);
    // Patterns 0..3 carry the coded bit pairs (0,0), (0,1), (1,1), (1,0). Each bit's value is
    // what the channel says of it given the code's value of the other bit (its own left out).
    const float half0 = prior ? 0.5f * prior[2 * (b - context_)] : 0.0f;
    const float half1 = prior ? 0.5f * prior[2 * (b - context_) + 1] : 0.0f;
    const float bit0 = logSumExp(metric[0] + half1, metric[1] - half1) - logSumExp(metric[2] - half1, metric[3] + half1);
    const float bit1 = logSumExp(metric[0] + half0, metric[3] - half0) - logSumExp(metric[1] + half0, metric[2] - half0);
    float* out = soft + 2 * (b - context_);
    out[0] = std::isfinite(bit0) ? std::clamp(bit0 / TurboLoop::kSoftToLlr, -1.0f, 1.0f) : 0.0f;
    out[1] = std::isfinite(bit1) ? std::clamp(bit1 / TurboLoop::kSoftToLlr, -1.0f, 1.0f) : 0.0f;
  }
  return true;
}

}  // namespace rqvel

// The filter loops vectorise at -O3 only, and complex products skip their NaN check with a
// limited range (the inputs are finite).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3", "cx-limited-range")
#endif
#include "turbo_equaliser.h"

#include <algorithm>
#include <cmath>

#include "../tables.h"
#include "mmse_dfe.h"

namespace rqvel {
namespace {

constexpr int kRedesignSymbols = 16;
// Below this an output's error power is not believed (estimation error adds its own).
constexpr float kMinVariance = 0.003f;
// Error power added to an output's when its expected value is taken for the feedback line and
// the fits: the channel estimate is not exact, least so in a fade.
constexpr float kUnmodelledError = 0.03f;
// Log-probabilities below the best by more than this weigh nothing (and skip exp's slow path).
constexpr float kNegligible = -88.0f;

// Each point's log-probability from the bits' values (up to a constant): +v/2 for a 0 bit, -v/2
// for a 1. `skip` leaves one bit out.
void pointPriors(const PointSet& set, int bits, const float* llr, int skip, float* out) {
  for (int p = 0; p < set.count; ++p) {
    float sum = 0.0f;
    for (int i = 0; i < bits; ++i) {
      if (i == skip) continue;
      const bool one = (set.values[p] >> (bits - 1 - i)) & 1;
      sum += one ? -0.5f * llr[i] : 0.5f * llr[i];
    }
    out[p] = sum;
  }
}

// The expected value of the points (unscrambled) under log-weights w, and its doubt.
void expectation(const PointSet& set, const float* w, Complex& mean, float& doubt) {
  float best = w[0];
  for (int p = 1; p < set.count; ++p) best = std::max(best, w[p]);
  Complex sum(0.0f, 0.0f);
  float total = 0.0f;
  for (int p = 0; p < set.count; ++p) {
    const float d = w[p] - best;
    const float weight = d < kNegligible ? 0.0f : std::exp(d);
    sum += weight * kConstellation[set.points[p]];
    total += weight;
  }
  mean = total > 0.0f ? sum / total : Complex(0.0f, 0.0f);
  doubt = std::max(0.0f, 1.0f - std::norm(mean));
}

}  // namespace

void TurboEqualiser::expectSymbol(DemapperKind kind, Complex scrambler, const float* llr, Complex& mean, float& doubt) {
  const PointSet& set = pointSet(kind);
  float w[8];
  pointPriors(set, bitsPerSymbol(kind), llr, -1, w);
  expectation(set, w, mean, doubt);
  mean *= scrambler;
}

int TurboEqualiser::refit(const EstimateFrame& f, std::array<TimedTaps, EstimateFrame::kMaxGroups + 1>& e) const {
  const int n = f.symbols();
  std::array<TimedTaps, SmoothingReach::kMaxReach + EstimateFrame::kMaxGroups> all;
  const int h = f.historyCount;
  std::copy(f.history.begin(), f.history.begin() + h, all.begin());
  const Complex* s = sure_.data() + S;
  for (int g = 0; g < f.groups; ++g) {
    const FitWindow w = probeGroupFit(g, f.data, f.probe, f.centroid, n + f.lead);
    all[h + g] = {fitChannel(f.samples.data(), s, w.first, w.end, f.precision).h, w.centre};
  }
  e[0] = f.previous;
  for (int g = 0; g < f.groups; ++g)
    e[g + 1] = {smoothedAt(all.data(), h + f.groups, h + g, f.reach, false, f.trend), all[h + g].centre};
  return f.groups + 1;
}

void TurboEqualiser::equalise(const EstimateFrame& f, const TimedTaps* e, int count, const float* prior) {
  const PointSet& set = pointSet(f.kind);
  const int bits = bitsPerSymbol(f.kind);
  const int group = f.data + f.probe;
  // Each data part in stretches of about kRedesignSymbols, the probes after it with the last
  // stretch's design: their outputs only tell how the data around them came out.
  const int stretches = (f.data + kRedesignSymbols - 1) / kRedesignSymbols;
  const Complex* r = f.samples.data();
  Complex* m = mean_.data() + S;
  float* v = doubt_.data() + S;
  int dataIndex = 0;  // data symbols before the stretch
  for (int g = 0; g < f.groups; ++g) {
    MmseDfe dfe;
    float floor = 0.0f;
    for (int part = 0; part < stretches; ++part) {
      const int c = g * group + part * f.data / stretches;
      const int end = g * group + (part + 1 == stretches ? group : (part + 1) * f.data / stretches);
      const int designEnd = std::min(end, g * group + f.data);
      const float t = 0.5f * static_cast<float>(c + designEnd - 1);
      const ChannelTaps h = interpolateTaps(e, count, t);
      const float away = 0.5f * distanceToNearest(e, count, t);
      const float noise = f.noise + driftError(h, f.drift, away);
      // The decoder's word on what lies ahead of the stretch's symbols leaves this doubt, and
      // this walk's decisions the feedback line's; the latter taken as white noise in the design
      // (the exact solve over the window's samples would double the receiver's time at 2400
      // bit/s; it changed no bit where the iterations decide a message), but each output's own
      // error below counts every neighbour's doubt as it is.
      float past = 0.0f, future = 0.0f;
      for (int k = c; k < designEnd; ++k)
        for (int j = 1; j < S; ++j) past += v[k - j], future += v[k + j];
      const float span = static_cast<float>((designEnd - c) * (S - 1));
      dfe = designMmseDfe(h, noise, past / span, future / span, false);
      floor = dfe.floor * dfe.forwardPower;
      const float gain = dfe.gain;
      for (int k = c; k < end; ++k) {
        if (!(gain > 0.0f)) {
          z_[k] = Complex(0.0f, 0.0f), variance_[k] = 1e6f;
          dataIndex += f.known[k] ? 0 : 1;
          continue;
        }
        Complex y(0.0f, 0.0f);
        for (int i = 0; i < kChannelTaps; ++i) y += dfe.forward[i] * r[2 * k + i];
        float left = floor;
        for (int j = 0; j < S - 1; ++j) {
          y -= dfe.feedback[j] * m[k - 1 - j] + dfe.ahead[j] * m[k + 1 + j];
          left += std::norm(dfe.feedback[j]) * v[k - 1 - j] + std::norm(dfe.ahead[j]) * v[k + 1 + j];
        }
        const Complex z = y / gain;
        const float variance = std::max(left / (gain * gain), kMinVariance / gain);
        z_[k] = z, variance_[k] = variance;
        if (f.known[k]) continue;
        // The symbol as the feedback line takes it out: the output and the decoder's word on it.
        const Complex descrambled = z * std::conj(f.value[k]);
        float w[8];
        pointPriors(set, bits, prior + bits * dataIndex, -1, w);
        const float scale = 2.0f / (variance + kUnmodelledError);
        for (int p = 0; p < set.count; ++p) {
          const Complex& point = kConstellation[set.points[p]];
          w[p] += scale * (descrambled.real() * point.real() + descrambled.imag() * point.imag());
        }
        Complex mean;
        expectation(set, w, mean, v[k]);
        m[k] = mean * f.value[k];
        ++dataIndex;
      }
    }
  }
}

void TurboEqualiser::calibrate(const EstimateFrame& f, std::array<float, EstimateFrame::kMaxGroups>& factor) const {
  // The frame's probes together tell how far the outputs' error is from what the design says
  // (either way: the noise the design took includes the first walk's wrong decisions); a data
  // group whose neighbouring probes came out worse than that is doubted more.
  const int group = f.data + f.probe;
  auto ratio = [&](int from, int to) {
    double actual = 0.0, designed = 0.0;
    for (int k = from; k < to; ++k)
      if (f.known[k]) actual += std::norm(z_[k] - f.value[k]), designed += variance_[k];
    return designed > 0.0 ? static_cast<float>(actual / designed) : 1.0f;
  };
  const float whole = ratio(0, f.symbols());
  float before = f.probeRatioBefore;
  for (int g = 0; g < f.groups; ++g) {
    const float after = ratio(g * group + f.data, (g + 1) * group);
    factor[g] = std::max(whole, 0.5f * (before + after));
    before = after;
  }
}

void TurboEqualiser::walk(const EstimateFrame& f, const float* prior, const float* posterior, const Complex* beforeMean,
                          const float* beforeDoubt, const Complex* afterMean, const float* afterDoubt, float* llr,
                          Complex* tailMean, float* tailDoubt) {
  const int n = f.symbols();
  const int bits = bitsPerSymbol(f.kind);
  for (int j = 0; j < S; ++j) {
    mean_[j] = sure_[j] = beforeMean[j];
    doubt_[j] = beforeDoubt[j];
    mean_[S + n + j] = sure_[S + n + j] = afterMean[j];
    doubt_[S + n + j] = afterDoubt[j];
  }
  for (int k = 0, d = 0; k < n; ++k) {
    if (f.known[k]) {
      mean_[S + k] = sure_[S + k] = f.value[k];
      doubt_[S + k] = 0.0f;
      continue;
    }
    float unused;
    expectSymbol(f.kind, f.value[k], prior + bits * d, mean_[S + k], doubt_[S + k]);
    expectSymbol(f.kind, f.value[k], posterior + bits * d, sure_[S + k], unused);
    ++d;
  }
  std::array<TimedTaps, EstimateFrame::kMaxGroups + 1> e;
  const int count = refit(f, e);
  equalise(f, e.data(), count, prior);
  std::array<float, EstimateFrame::kMaxGroups> factor;
  calibrate(f, factor);

  const PointSet& set = pointSet(f.kind);
  const int group = f.data + f.probe;
  for (int k = 0, d = 0; k < n; ++k) {
    if (f.known[k]) continue;
    const float scale = 2.0f / (variance_[k] * factor[k / group]);
    const Complex descrambled = z_[k] * std::conj(f.value[k]);
    float metric[8];
    for (int p = 0; p < set.count; ++p) {
      const Complex& point = kConstellation[set.points[p]];
      metric[p] = scale * (descrambled.real() * point.real() + descrambled.imag() * point.imag());
    }
    for (int i = 0; i < bits; ++i) {
      float w[8];
      pointPriors(set, bits, prior + bits * d, i, w);
      float zero = -1e30f, one = -1e30f;
      for (int p = 0; p < set.count; ++p) {
        const float total = metric[p] + w[p];
        if ((set.values[p] >> (bits - 1 - i)) & 1) one = std::max(one, total);
        else zero = std::max(zero, total);
      }
      llr[bits * d + i] = zero - one;
    }
    ++d;
  }
  for (int j = 0; j < S; ++j) {
    tailMean[j] = mean_[n + j];
    tailDoubt[j] = doubt_[n + j];
  }
}

}  // namespace rqvel

// The channel fit and the DFE computed from it, on a synthetic half-symbol-spaced channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "modem/rx/channel_estimator.h"
#include "modem/rx/estimate_smoother.h"
#include "modem/rx/mmse_dfe.h"
#include "modem/tables.h"

namespace rqvel {
namespace {

struct Link {
  std::vector<Complex> symbols;  // kChannelSpan of history first
  std::vector<Complex> samples;  // symbol k's response starts at samples[2k]
  ChannelTaps h{};
};

// A two-path channel: a pulse at tap `first` and a weaker, turned one `echo` taps later.
Link makeLink(int symbols, int first, int echo, float noise, uint32_t seed) {
  Link link;
  std::mt19937 rng(seed);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  for (int i = -1; i <= 1; ++i) {
    link.h[first + i] += Complex(i == 0 ? 0.8f : 0.3f, 0.1f * i);
    if (first + echo + i < kChannelTaps) link.h[first + echo + i] += Complex(0.0f, i == 0 ? 0.5f : 0.2f);
  }
  const int total = kChannelSpan + symbols;
  for (int k = 0; k < total; ++k) link.symbols.push_back(kConstellation[rng() % 8]);
  link.samples.assign(2 * total + kChannelTaps, Complex(0.0f, 0.0f));
  for (int k = 0; k < total; ++k)
    for (int i = 0; i < kChannelTaps; ++i) link.samples[2 * k + i] += link.h[i] * link.symbols[k];
  const float sigma = std::sqrt(noise / 2.0f);
  for (auto& x : link.samples) x += Complex(sigma * gauss(rng), sigma * gauss(rng));
  return link;
}

TEST(ChannelFit, RecoversATwoPathChannel) {
  for (const int echo : {0, 10, 24}) {
    const Link link = makeLink(96, 6, echo, 1e-4f, 7u + echo);
    TapPowers none;
    none.fill(0.0f);
    const Complex* s = link.symbols.data() + kChannelSpan;
    const Complex* r = link.samples.data() + 2 * kChannelSpan;
    const ChannelFit fit = fitChannel(r, s, 0, 96, none);
    double error = 0.0, power = 0.0;
    for (int i = 0; i < kChannelTaps; ++i) error += std::norm(fit.h[i] - link.h[i]), power += std::norm(link.h[i]);
    EXPECT_LT(error / power, 1e-3) << "echo " << echo;
    EXPECT_NEAR(fit.residual / (fit.observations - kChannelTaps), 1e-4, 3e-5) << "echo " << echo;
  }
}

// Averaged over many 40-symbol fits (a probe group and its neighbours), the measured tap powers
// are the channel's: the path taps come out at their power and the empty ones at 0. A fit held
// by a prior that thinks the echo is faded (1e-3 of the main path) barely sees it: a delay
// profile made of such fits would never let the echo back.
TEST(ChannelFit, MeasuredTapPowersAreTheChannelsWhereAShrunkFitsAreNot) {
  const float noise = 0.3f;
  TapPowers mean{}, shrunk{};
  TapPowers prior;
  const int runs = 400;
  for (int run = 0; run < runs; ++run) {
    const Link link = makeLink(40, 6, 10, noise, 100u + run);
    if (run == 0) {
      for (int i = 0; i < kChannelTaps; ++i) prior[i] = noise / std::max(std::norm(link.h[i]), 1e-6f);
      for (int i = 16; i < kChannelTaps; ++i) prior[i] = noise / (1e-3f * std::norm(link.h[6]));
    }
    const Complex* s = link.symbols.data() + kChannelSpan;
    const Complex* r = link.samples.data() + 2 * kChannelSpan;
    const TapPowerMeasure m = measureTapPowers(r, s, 0, 40, noise);
    const ChannelFit fit = fitChannel(r, s, 0, 40, prior);
    for (int i = 0; i < kChannelTaps; ++i) mean[i] += m.power[i] / runs, shrunk[i] += std::norm(fit.h[i]) / runs;
    EXPECT_GT(m.bias, 0.0f);
  }
  const Link link = makeLink(1, 6, 10, 0.0f, 1u);
  for (int i = 0; i < kChannelTaps; ++i) {
    const float truth = std::norm(link.h[i]);
    EXPECT_NEAR(mean[i], truth, 0.15f * truth + 0.004f) << "tap " << i;
  }
  const float echo = std::norm(link.h[16]);
  ASSERT_GT(echo, 0.2f);
  EXPECT_LT(shrunk[16], 0.2f * echo) << "the shrunk fit would have let the echo back";
}

TEST(MmseDfe, DecidesThroughTheChannelItWasComputedFor) {
  const Link link = makeLink(200, 4, 24, 1e-3f, 3u);
  const MmseDfe dfe = designMmseDfe(link.h, 1e-3f);
  ASSERT_GT(dfe.gain, 0.9f);
  const Complex* s = link.symbols.data() + kChannelSpan;
  const Complex* r = link.samples.data() + 2 * kChannelSpan;
  double error = 0.0;
  for (int k = 0; k < 200; ++k) error += std::norm(dfe.output(r + 2 * k, s + k - 1) / dfe.gain - s[k]);
  // The error of the unbiased output is what the design says: (1 - g) / g.
  EXPECT_NEAR(error / 200, (1.0f - dfe.gain) / dfe.gain, 0.5 * (1.0f - dfe.gain) / dfe.gain + 1e-3);
}

// The feed-forward filter is the MMSE one: (sum over d >= 0 of c_d c_d^H + noise I) f = c_0,
// with c_d[i] = h[i - 2d] the channel of the d-th later symbol in the window; and each feedback
// tap is the filter's response to the earlier symbol it takes out. Two paths, and a response
// with energy in every tap (the window's edges included).
TEST(MmseDfe, SolvesTheWindowsNormalEquations) {
  std::vector<ChannelTaps> channels = {makeLink(1, 5, 0, 0.0f, 11u).h, makeLink(1, 5, 24, 0.0f, 11u).h};
  std::mt19937 rng(5);
  std::normal_distribution<float> gauss(0.0f, 0.2f);
  ChannelTaps dense;
  for (Complex& t : dense) t = Complex(gauss(rng), gauss(rng));
  channels.push_back(dense);
  for (size_t n = 0; n < channels.size(); ++n) {
    const ChannelTaps& h = channels[n];
    const float noise = 0.05f;
    const MmseDfe dfe = designMmseDfe(h, noise);
    ASSERT_GT(dfe.gain, 0.0f) << "channel " << n;
    const auto c = [&](int d, int i) { return i - 2 * d >= 0 && i - 2 * d < kChannelTaps ? h[i - 2 * d] : Complex(0.0f); };
    double miss = 0.0, size = 0.0;
    for (int i = 0; i < kChannelTaps; ++i) {
      Complex lhs = noise * std::conj(dfe.forward[i]);
      for (int d = 0; d < kChannelSpan; ++d) {
        Complex projection(0.0f, 0.0f);
        for (int l = 0; l < kChannelTaps; ++l) projection += std::conj(c(d, l)) * std::conj(dfe.forward[l]);
        lhs += c(d, i) * projection;
      }
      miss += std::norm(lhs - c(0, i)), size += std::norm(c(0, i));
    }
    EXPECT_LT(miss / size, 1e-8) << "channel " << n;
    for (int j = 1; j < kChannelSpan; ++j) {
      Complex b(0.0f, 0.0f);
      for (int i = 0; i < kChannelTaps; ++i) b += dfe.forward[i] * c(-j, i);
      EXPECT_LT(std::abs(dfe.feedback[j - 1] - b), 1e-5f) << "channel " << n << " feedback " << j;
    }
  }
}

// Mean square error of the biased output y = f^H w - sum b_j s'[k-j] for unit symbols, noise of
// power `noise` per sample, and fed-back symbols s' that miss by error power `doubt`; the later
// symbols' expected values, taken out beforehand, miss by `future`.
double outputError(const MmseDfe& dfe, const ChannelTaps& h, float noise, float doubt, float future = 1.0f) {
  auto through = [&](int shift) {  // f^H c for the symbol `shift` after the one decided
    Complex sum(0.0f, 0.0f);
    for (int i = 0; i < kChannelTaps; ++i) {
      const int tap = i - 2 * shift;
      if (tap >= 0 && tap < kChannelTaps) sum += dfe.forward[i] * h[tap];
    }
    return sum;
  };
  double error = std::norm(through(0) - Complex(1.0f, 0.0f));
  for (int d = 1; d < kChannelSpan; ++d) error += future * std::norm(through(d)) + doubt * std::norm(through(-d));
  for (const Complex& f : dfe.forward) error += noise * std::norm(f);
  return error;
}

Complex throughLater(const MmseDfe& dfe, const ChannelTaps& h, int d) {
  Complex sum(0.0f, 0.0f);
  for (int i = 2 * d; i < kChannelTaps; ++i) sum += dfe.forward[i] * h[i - 2 * d];
  return sum;
}

// Doubtful decisions fed back leave part of the earlier symbols in the output: a design that
// knows it does better under that doubt than one that trusts the feedback, and its own figure
// (1 - g) is the error it gets.
TEST(MmseDfe, DesignedForTheDoubtOfItsFeedback) {
  const Link link = makeLink(1, 4, 10, 0.0f, 5u);
  const float noise = 0.05f, doubt = 0.3f;
  const MmseDfe doubting = designMmseDfe(link.h, noise, doubt);
  const MmseDfe trusting = designMmseDfe(link.h, noise);
  EXPECT_NEAR(outputError(doubting, link.h, noise, doubt), 1.0f - doubting.gain, 1e-3);
  EXPECT_NEAR(outputError(trusting, link.h, noise, 0.0f), 1.0f - trusting.gain, 1e-3);
  EXPECT_LT(outputError(doubting, link.h, noise, doubt), 0.9 * outputError(trusting, link.h, noise, doubt));
}

// With the later symbols' expected values taken out (the decoder's word on them in a turbo
// iteration, or known symbols), only what is still unknown of them interferes: the design for
// that knowledge has the error it claims, less than the plain DFE under the same knowledge, and
// `ahead` is what its filter passes of each later symbol. Both solves: with and without doubt of
// the feedback.
TEST(MmseDfe, DesignedForLaterSymbolsKnownBeforehand) {
  const Link link = makeLink(1, 4, 10, 0.0f, 5u);
  const float noise = 0.05f, future = 0.2f;
  for (const float doubt : {0.0f, 0.3f}) {
    const MmseDfe knowing = designMmseDfe(link.h, noise, doubt, future);
    const MmseDfe plain = designMmseDfe(link.h, noise, doubt);
    ASSERT_GT(knowing.gain, 0.0f);
    EXPECT_NEAR(outputError(knowing, link.h, noise, doubt, future), 1.0f - knowing.gain, 1e-3) << doubt;
    EXPECT_LT(outputError(knowing, link.h, noise, doubt, future), outputError(plain, link.h, noise, doubt, future))
        << doubt;
    for (int d = 1; d < kChannelSpan; ++d)
      EXPECT_LT(std::abs(knowing.ahead[d - 1] - throughLater(knowing, link.h, d)), 1e-5f) << doubt << " " << d;
    float power = 0.0f;
    for (const Complex& f : knowing.forward) power += std::norm(f);
    EXPECT_FLOAT_EQ(knowing.forwardPower, power);
  }
  // All later symbols known: nothing of them is left, and the filter is matched to the symbol.
  const MmseDfe matched = designMmseDfe(link.h, noise, 0.0f, 0.0f);
  EXPECT_NEAR(outputError(matched, link.h, noise, 0.0f, 0.0f), 1.0f - matched.gain, 1e-4);
}

// Estimates every 40 symbols of a channel whose taps turn at `turnsPerEstimate` (a fading
// path's phase), with estimation noise of relative power `noise`.
std::vector<TimedTaps> turningEstimates(int count, float turnsPerEstimate, float noise, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> gauss(0.0f, std::sqrt(noise / (2.0f * kChannelTaps)));
  std::vector<TimedTaps> e(count);
  for (int j = 0; j < count; ++j) {
    e[j].centre = 40.0f * j + 7.0f;
    const Complex turn = std::polar(1.0f, 6.2831853f * turnsPerEstimate * j);
    for (int k = 0; k < kChannelTaps; ++k)
      e[j].h[k] = (k == 10 ? turn : k == 20 ? 0.7f * std::conj(turn) : Complex(0.0f)) + Complex(gauss(rng), gauss(rng));
  }
  return e;
}

TEST(EstimateSmoother, KeepsAChannelThatDriftsInAStraightLine) {
  std::vector<TimedTaps> e(9);
  for (int j = 0; j < 9; ++j) {
    e[j].centre = 40.0f * j + (j == 4 ? 9.0f : 0.0f);  // one estimate off the even spacing
    for (int k = 0; k < kChannelTaps; ++k) e[j].h[k] = Complex(0.1f * k, -0.2f) + e[j].centre * Complex(0.01f, 0.003f * k);
  }
  for (int reach = 0; reach <= SmoothingReach::kMaxReach; ++reach)
    for (bool leaveOut : {false, true})
      for (int i = 0; i < 9; ++i) {
        const int points = std::min(8, i + reach) - std::max(0, i - reach) + (leaveOut ? 0 : 1);
        if (leaveOut && points < 2) continue;  // one neighbour has no slope to follow
        const ChannelTaps h = smoothedAt(e.data(), 9, i, reach, leaveOut);
        for (int k = 0; k < kChannelTaps; ++k)
          ASSERT_LT(std::abs(h[k] - e[i].h[k]), 1e-4f) << "reach " << reach << " estimate " << i << " tap " << k;
      }
}

TEST(EstimateSmoother, ReachesFarOnlyWhereTheChannelIsSlowAgainstTheNoise) {
  struct Case {
    float turnsPerEstimate, noise;
    int least, most;
  } cases[] = {
      {0.005f, 0.1f, 3, SmoothingReach::kMaxReach},  // slow fading, noisy fits: far
      {0.15f, 1e-4f, 0, 0},   // fast fading, clean fits: each estimate alone
      {0.05f, 0.02f, 1, 2},   // in between
  };
  for (const Case& c : cases) {
    SmoothingReach reach;
    for (int run = 0; run < 10; ++run) {
      const auto e = turningEstimates(13, c.turnsPerEstimate, c.noise, 100u + run);
      reach.measure(e.data(), 13);
    }
    EXPECT_GE(reach.reach(), c.least) << c.turnsPerEstimate << " turns, noise " << c.noise;
    EXPECT_LE(reach.reach(), c.most) << c.turnsPerEstimate << " turns, noise " << c.noise;
  }
}

// A frame's last estimate has neighbours on one side only: a line through them carries their
// error along its slope. Where the channel holds still against that error the slope is let go
// (the error of the last estimate falls to about a third), where it turns it is kept.
TEST(EstimateSmoother, LetsTheSlopeGoOnlyWhereTheChannelHoldsStill) {
  struct Case {
    float turnsPerEstimate, noise, maxRatio, minRatio;
  } cases[] = {
      {0.0f, 0.1f, 0.5f, 0.0f},     // still, noisy fits: the mean of the last ones
      {0.04f, 1e-3f, 1.1f, 0.9f},   // turning, clean fits: the line as it was
  };
  for (const Case& c : cases) {
    SmoothingReach reach;
    for (int run = 0; run < 10; ++run) reach.measure(turningEstimates(13, c.turnsPerEstimate, c.noise, 200u + run).data(), 13);
    double withTrend = 0.0, without = 0.0;
    for (int run = 0; run < 40; ++run) {
      const auto e = turningEstimates(13, c.turnsPerEstimate, c.noise, 300u + run);
      const auto truth = turningEstimates(13, c.turnsPerEstimate, 0.0f, 300u + run);
      const ChannelTaps a = smoothedAt(e.data(), 13, 12, reach.reach(), false, reach.trend());
      const ChannelTaps b = smoothedAt(e.data(), 13, 12, reach.reach());
      for (int k = 0; k < kChannelTaps; ++k)
        withTrend += std::norm(a[k] - truth[12].h[k]), without += std::norm(b[k] - truth[12].h[k]);
    }
    EXPECT_LE(withTrend, c.maxRatio * without) << c.turnsPerEstimate << " turns, reach " << reach.reach();
    EXPECT_GE(withTrend, c.minRatio * without) << c.turnsPerEstimate << " turns, reach " << reach.reach();
  }
}

}  // namespace
}  // namespace rqvel

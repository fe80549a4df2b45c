// The estimate equaliser's second walk (4800 bit/s): frames held until the next one is in, on
// synthetic 8-PSK frames through a two-path channel.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "modem/rx/estimate_equaliser.h"
#include "modem/tables.h"

namespace rqvel {
namespace {

constexpr int N = EstimateEqualiser::kFrameSymbols;
constexpr int kGroups = 10, kData = 32, kProbe = 16, kGroup = kData + kProbe;
constexpr int kLead = 64;  // samples before the preamble frame

// A preamble frame and `frames` data frames through a channel whose echo (2 ms, about ten
// samples after the main path) turns against the main path `turnsPerSecond` times a second.
struct Link {
  std::vector<Complex> preamble;                              // the preamble frame's symbols
  std::vector<std::vector<EstimateEqualiser::Symbol>> frames;  // as the receiver knows them
  std::vector<std::vector<Complex>> sent;                      // every symbol sent, per frame
  std::vector<Complex> samples;

  Link(int count, float turnsPerSecond, float noise, uint32_t seed) {
    std::mt19937 rng(seed);
    auto point = [&] { return kConstellation[rng() % 8]; };
    std::vector<Complex> all;
    for (int k = 0; k < N; ++k) preamble.push_back(point()), all.push_back(preamble.back());
    for (int f = 0; f < count; ++f) {
      frames.emplace_back(N);
      sent.emplace_back(N);
      for (int k = 0; k < N; ++k) {
        const bool known = k % kGroup >= kData;
        const Complex value = point();
        frames[f][k] = {known, value};
        sent[f][k] = known ? value : point() * value;
        all.push_back(sent[f][k]);
      }
    }
    samples.assign(kLead + 2 * all.size() + 2 * kChannelTaps, Complex(0.0f, 0.0f));
    std::normal_distribution<float> gauss(0.0f, std::sqrt(noise / 2.0f));
    for (size_t k = 0; k < all.size(); ++k) {
      const float seconds = static_cast<float>(k) / 2400.0f;
      const Complex echo = 0.6f * std::polar(1.0f, 6.2831853f * turnsPerSecond * seconds);
      const size_t at = kLead + 2 * k;
      samples[at + 15] += 0.3f * all[k];
      samples[at + 16] += 0.8f * all[k];
      samples[at + 17] += 0.3f * all[k];
      samples[at + 26] += 0.4f * echo * all[k];
      samples[at + 27] += echo * all[k];
      samples[at + 28] += 0.4f * echo * all[k];
    }
    for (Complex& x : samples) x += Complex(gauss(rng), gauss(rng));
  }
  const Complex* framePointer(int f) const { return samples.data() + kLead + 2 * N * (f + 1); }
};

using Outputs = std::vector<EstimateEqualiser::Output>;

// Data symbols decided wrong in frame f, in groups [from, to).
int errors(const Link& link, int f, const Outputs& out, int from = 0, int to = kGroups) {
  int wrong = 0;
  for (int g = from; g < to; ++g)
    for (int k = g * kGroup; k < g * kGroup + kData; ++k) {
      const Complex v = out[k].y / std::max(out[k].gain, 1e-3f) * std::conj(link.frames[f][k].value);
      int best = 0;
      for (int p = 1; p < 8; ++p)
        if (std::norm(v - kConstellation[p]) < std::norm(v - kConstellation[best])) best = p;
      wrong += std::norm(kConstellation[best] * link.frames[f][k].value - link.sent[f][k]) > 1e-3f;
    }
  return wrong;
}

struct Walker {
  std::unique_ptr<EstimateEqualiser> eq = std::make_unique<EstimateEqualiser>();
  const Link& link;
  Outputs out = Outputs(N);
  explicit Walker(const Link& l, bool second) : link(l) {
    eq->setSecondWalk(second);
    EXPECT_TRUE(eq->start(link.framePointer(-1), link.preamble.data()));
  }
  // Frame f's first walk: its outputs in `out`.
  void walk(int f) {
    eq->walk(link.framePointer(f) + eq->windowOffset(), link.frames[f].data(), kGroups, kData, kProbe,
             DemapperKind::Psk8, out.data());
  }
};

// Each frame comes out once: the frame before when the next has been walked, the newest on
// release (its first walk's outputs, nothing to walk it with), none after a drop or without
// the second walk.
TEST(EstimateSecondWalk, HandsOutEachHeldFrameOnce) {
  const Link link(6, 0.0f, 1e-4f, 1);
  Walker w(link, true);
  Outputs held(N);
  w.walk(0);
  EXPECT_FALSE(w.eq->secondWalk(held.data())) << "no frame has followed yet";
  w.walk(1);
  const Outputs first = w.out;
  ASSERT_TRUE(w.eq->secondWalk(held.data()));
  EXPECT_EQ(errors(link, 0, held), 0);
  EXPECT_FALSE(w.eq->secondWalk(held.data())) << "frame 0 went out already";
  ASSERT_TRUE(w.eq->releaseHeld(held.data()));
  for (int k = 0; k < N; ++k) ASSERT_EQ(held[k].y, first[k].y) << "the released frame is frame 1 as first walked";
  EXPECT_FALSE(w.eq->releaseHeld(held.data()));
  w.walk(2);
  EXPECT_FALSE(w.eq->secondWalk(held.data())) << "frame 1 was released: nothing before frame 2";
  w.walk(3);
  ASSERT_TRUE(w.eq->secondWalk(held.data()));
  EXPECT_EQ(errors(link, 2, held), 0);
  w.walk(4);
  w.eq->dropHeld();
  EXPECT_FALSE(w.eq->secondWalk(held.data()));
  EXPECT_FALSE(w.eq->releaseHeld(held.data()));
  w.walk(5);
  EXPECT_FALSE(w.eq->secondWalk(held.data())) << "frame 4 was dropped";

  Walker plain(link, false);
  for (int f = 0; f < 3; ++f) {
    plain.walk(f);
    EXPECT_FALSE(plain.eq->secondWalk(held.data()));
  }
  EXPECT_FALSE(plain.eq->releaseHeld(held.data()));
}

// The first walk decides a frame's last data group on estimates smoothed from one side, the
// last of them fitted without the next frame's first symbols. Walked again once those are in,
// with the first walk's decisions of the later symbols taken out, the frame comes out with
// fewer errors, most of all at its end (an echo that turns six times a second: 526 -> 364 in
// all, 68 -> 40 in the last groups).
TEST(EstimateSecondWalk, DecidesBetterThanTheFirstWalkMostOfAllAtTheFrameEnd) {
  int firstEnd = 0, secondEnd = 0, firstAll = 0, secondAll = 0;
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    const int frames = 12;
    const Link link(frames, 6.0f, 0.05f, 10 + seed);
    Walker w(link, true);
    Outputs held(N), previous(N);
    for (int f = 0; f < frames; ++f) {
      w.walk(f);
      if (w.eq->secondWalk(held.data())) {
        firstEnd += errors(link, f - 1, previous, kGroups - 1);
        secondEnd += errors(link, f - 1, held, kGroups - 1);
        firstAll += errors(link, f - 1, previous);
        secondAll += errors(link, f - 1, held);
      }
      previous = w.out;
    }
  }
  ASSERT_GT(firstEnd, 20) << "the channel no longer troubles the frame end: make it harder";
  EXPECT_LT(secondEnd, 0.8f * firstEnd);
  EXPECT_LT(secondAll, 0.85f * firstAll);
}

}  // namespace
}  // namespace rqvel

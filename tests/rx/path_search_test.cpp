// The search for a path outside the estimate window, on synthetic fading paths in noise.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "modem/rx/path_search.h"
#include "modem/tables.h"

namespace rqvel {
namespace {

constexpr int kSymbols = 480, kGroup = 40;

struct Path {
  int lag;  // samples from a symbol's window start
  float power;
};

// A frame of 8-PSK symbols through paths whose gain turns at random from group to group (a
// fading channel holds still over a group only), samples from one window before symbol 0's
// window to one window after the last one's, white noise of `noise` per sample.
struct Frame {
  std::vector<Complex> symbols, samples;
  const Complex* window() const { return samples.data() + kChannelTaps; }
};

Frame makeFrame(const std::vector<Path>& paths, float noise, uint32_t seed) {
  Frame f;
  std::mt19937 rng(seed);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::uniform_real_distribution<float> turn(0.0f, 6.2831853f);
  for (int k = 0; k < kSymbols; ++k) f.symbols.push_back(kConstellation[rng() % 8]);
  f.samples.assign(2 * kSymbols + 3 * kChannelTaps, Complex(0.0f, 0.0f));
  for (const Path& p : paths) {
    Complex gain;
    for (int k = 0; k < kSymbols; ++k) {
      if (k % kGroup == 0) gain = std::polar(std::sqrt(p.power), turn(rng));
      // A pulse over three samples, as a path sampled twice a symbol spreads.
      for (int d = -1; d <= 1; ++d) {
        const int at = kChannelTaps + 2 * k + p.lag + d;
        if (at >= 0 && at < static_cast<int>(f.samples.size())) f.samples[at] += (d == 0 ? 1.0f : 0.5f) * gain * f.symbols[k];
      }
    }
  }
  const float sigma = std::sqrt(noise / 2.0f);
  for (auto& x : f.samples) x += Complex(sigma * gauss(rng), sigma * gauss(rng));
  return f;
}

struct SearchCase {
  const char* name;
  std::vector<Path> paths;
  float noise;
  bool found;  // strong (and so likely too); otherwise neither
  int lag;     // where the path found lies, within a sample
  bool empty;  // nothing inside the window stands out of the noise
};

TEST(PathSearch, FindsAPathOutsideTheWindowAndNothingElse) {
  const SearchCase cases[] = {
      {"one path inside", {{20, 1.0f}}, 1.0f, false, 0, false},
      {"both paths of a 5 ms echo inside", {{12, 0.5f}, {36, 0.5f}}, 2.0f, false, 0, false},
      {"an echo 5 ms before the window's path", {{20, 0.5f}, {-4, 0.5f}}, 2.0f, true, -4, false},
      {"an echo 5 ms after it", {{28, 0.5f}, {52, 0.5f}}, 2.0f, true, 52, false},
      {"a weak echo outside (-13 dB)", {{20, 0.95f}, {-4, 0.05f}}, 0.5f, false, 0, false},
      {"the whole response beyond the window", {{60, 0.7f}, {84, 0.3f}}, 2.0f, true, 60, true},
      {"noise alone", {}, 1.0f, false, 0, true},
  };
  for (const SearchCase& c : cases) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      const Frame f = makeFrame(c.paths, c.noise, seed);
      const OutsidePath p = findOutsidePath(f.window(), f.symbols.data(), kSymbols, kGroup);
      ASSERT_EQ(p.strong, c.found) << c.name << ", seed " << seed << ": lag " << p.lag << ", share " << p.share;
      ASSERT_EQ(p.likely, c.found) << c.name << ", seed " << seed << ": lag " << p.lag << ", share " << p.share;
      EXPECT_EQ(p.emptyInside, c.empty) << c.name << ", seed " << seed;
      if (c.found) {
        EXPECT_NEAR(p.lag, c.lag, 1) << c.name << ", seed " << seed;
      }
    }
  }
}

}  // namespace
}  // namespace rqvel

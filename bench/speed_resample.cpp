// Sample-rate conversion of sound files: CPU time per second of a 44.1 kHz recording, to the
// modem's 9600/s (rqvel-modem rx) and to the sound card's 48000/s (the file audio backend), in
// the blocks the file source reads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/rational_resampler.h"

namespace rqvel {
namespace {

void BM_FileRateConversion(benchmark::State& state) {
  const int inRate = static_cast<int>(state.range(0));
  const int outRate = static_cast<int>(state.range(1));
  constexpr size_t kBlock = 4800;
  // One second of a modem-band signal at full 16-bit scale, as the file source hands it over.
  std::vector<float> second(static_cast<size_t>(inRate));
  for (size_t n = 0; n < second.size(); ++n)
    second[n] = 20000.0f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1800.0 * n / inRate) +
                                              0.3 * std::sin(2.0 * std::numbers::pi * 730.0 * n / inRate));
  RationalResampler resampler(inRate, outRate);
  std::vector<float> out;
  out.reserve(static_cast<size_t>(outRate) + 1024);
  for (auto _ : state) {
    for (size_t at = 0; at < second.size(); at += kBlock) {
      out.clear();
      resampler.process(second.data() + at, std::min(kBlock, second.size() - at), out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetLabel("one iteration: one second of audio");
}
BENCHMARK(BM_FileRateConversion)->Args({44100, 9600})->Args({44100, 48000})->Args({8000, 9600})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rqvel

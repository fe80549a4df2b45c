// Speed of the HF channel simulator: seconds of audio per CPU second ("audio_s" counter).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "channel/channel_presets.h"
#include "channel/hf_channel.h"

namespace {

using rqvel::channel::HfChannel;
using rqvel::channel::HfChannelConfig;

constexpr double kSeconds = 10.0;
// 200 ms of audio at 9600 samples per second, 40 ms at 48000.
constexpr int kBlock = 1920;

// The fixed seed gives every run the same noise. Its deviation of 0.2 sets the signal power that
// BM_Channel states.
std::vector<float> testAudio(int sampleRate) {
  std::mt19937_64 rng(1);
  std::normal_distribution<float> normal(0.0f, 0.2f);
  std::vector<float> x(static_cast<size_t>(kSeconds * sampleRate));
  for (float& v : x) v = normal(rng);
  return x;
}

// The input, the channel and the output buffer are made before the loop, so their cost is not
// timed.
void runChannel(benchmark::State& state, HfChannelConfig config) {
  const std::vector<float> in = testAudio(config.sampleRate);
  HfChannel channel(config);
  std::vector<float> out(channel.outputCapacity(kBlock));
  for (auto _ : state) {
    // Whole blocks only: 96000 samples make exactly 50 and 480000 make 250. A rate that left a
    // remainder would skip it, yet the counter would still credit the full ten seconds.
    for (size_t at = 0; at + kBlock <= in.size(); at += kBlock) {
      channel.process(in.data() + at, out.data(), kBlock);
      benchmark::DoNotOptimize(out.data());
    }
  }
  // Multiplied by the iterations and divided by the time: 20 iterations in 2 s report 100.
  state.counters["audio_s"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// state.range(0): preset index; state.range(1): sample rate; state.range(2): 1 = band limit and
// clock offset on as well.
void BM_Channel(benchmark::State& state) {
  const auto preset = rqvel::channel::channelPresets()[state.range(0)];
  HfChannelConfig config = *rqvel::channel::presetConfig(preset.name, static_cast<int>(state.range(1)));
  config.snrDb = 10.0;
  // Mean square of the test noise, 0.2 * 0.2; change both together or the SNR is off.
  config.signalPower = 0.04;
  if (state.range(2)) {
    config.bandLimit = true;
    config.clockOffsetPpm = 50.0;
    config.carrierOffsetHz = 10.0;
  }
  state.SetLabel(std::string(preset.name) + (state.range(2) ? " +bandlimit +ppm +foff" : ""));
  runChannel(state, config);
}

void channelArguments(benchmark::internal::Benchmark* b) {
  const int presets = static_cast<int>(rqvel::channel::channelPresets().size());
  for (const int rate : {9600, 48000}) {
    for (int p = 0; p < presets; ++p) b->Args({p, rate, 0});
    // Only preset 3 also runs with the extras, so the table needs at least four entries.
    b->Args({3, rate, 1});
  }
}

BENCHMARK(BM_Channel)->Apply(channelArguments)->Unit(benchmark::kMillisecond);

}  // namespace

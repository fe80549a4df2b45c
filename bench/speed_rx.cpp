// Receiver speed in seconds of audio per CPU second ("audio_s") while hunting on white noise;
// BM_Receive in speed_modem.cpp times it on a transmission of every mode. The goal is at least
// 50 times real time on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "modem/modem_core.h"

namespace {

using namespace rqvel;

std::unique_ptr<ModemCore> receiver(size_t* bytes) {
  auto rx = std::make_unique<ModemCore>();
  rx->setEventSink([](unsigned, const float*) {});
  rx->setByteSink([bytes](int) { ++*bytes; });
  rx->setAgcMode(2);
  rx->setRxEnable(true);
  return rx;
}

void BM_RxHuntingOnNoise(benchmark::State& state) {
  std::vector<int16_t> noise(kSamplesPerStep * 50);
  std::mt19937 rng(1);
  std::normal_distribution<float> g(0.0f, 3000.0f);
  for (auto& s : noise) s = static_cast<int16_t>(std::lrint(g(rng)));
  size_t bytes = 0;
  auto rx = receiver(&bytes);
  for (auto _ : state)
    for (size_t at = 0; at < noise.size(); at += kSamplesPerStep) rx->receiveSamples(noise.data() + at, kSamplesPerStep);
  state.counters["audio_s"] = benchmark::Counter(static_cast<double>(noise.size()) / kSampleRate,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_RxHuntingOnNoise)->Unit(benchmark::kMillisecond);

}  // namespace

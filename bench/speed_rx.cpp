// Receiver speed in seconds of audio per CPU second ("audio_s"): in the data state of a long
// transmission (2400, 600 and 75 BPS LONG) and while hunting on white noise. The goal is at
// least 50 times real time on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "modem/mode_table.h"
#include "modem/modem_core.h"

namespace {

using namespace rqvel;

std::vector<int16_t> transmission(DataRateMode mode, double dataSeconds) {
  auto tx = std::make_unique<ModemCore>();
  tx->setOutputBlockSize(kSamplesPerStep);
  tx->setTxMode(mode);
  tx->setTxEnable(true);
  std::mt19937 rng(mode);
  std::vector<uint8_t> message(static_cast<size_t>(chunkDataBits(mode) * 5 * dataSeconds / 8));
  for (auto& b : message) b = static_cast<uint8_t>(rng());
  tx->beginTransmit(TxVariant::SyncNoEom, message.data(), static_cast<int>(message.size()));
  std::vector<int16_t> audio;
  do {
    tx->transmitStep();
    while (float* b = tx->takeTxBlock()) {
      for (int i = 0; i < kSamplesPerStep; ++i)
        audio.push_back(static_cast<int16_t>(std::lrint(std::clamp(b[i] * 24000.0f, -32768.0f, 32767.0f))));
      tx->releaseTxBlock(b);
    }
  } while (tx->txState() != 0);
  return audio;
}

std::unique_ptr<ModemCore> receiver(size_t* bytes) {
  auto rx = std::make_unique<ModemCore>();
  rx->setEventSink([](unsigned, const float*) {});
  rx->setByteSink([bytes](int) { ++*bytes; });
  rx->setAgcMode(2);
  rx->setRxEnable(true);
  return rx;
}

// The whole transmission is fed; with 60 s of data the preamble is a small part of it.
void BM_RxReceiving(benchmark::State& state) {
  const DataRateMode mode = static_cast<DataRateMode>(state.range(0));
  const std::vector<int16_t> audio = transmission(mode, 60.0);
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto rx = receiver(&bytes);
    state.ResumeTiming();
    for (size_t at = 0; at + kSamplesPerStep <= audio.size(); at += kSamplesPerStep)
      rx->receiveSamples(audio.data() + at, kSamplesPerStep);
    state.PauseTiming();
    rx.reset();
    state.ResumeTiming();
  }
  if (bytes == 0) state.SkipWithError("the receiver decoded nothing");
  state.SetLabel(modeParams(mode).name);
  state.counters["audio_s"] = benchmark::Counter(static_cast<double>(audio.size()) / kSampleRate,
                                                 benchmark::Counter::kIsIterationInvariantRate);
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

BENCHMARK(BM_RxReceiving)->Arg(kMode2400Long)->Arg(kMode600Long)->Arg(kMode75Long)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RxHuntingOnNoise)->Unit(benchmark::kMillisecond);

}  // namespace

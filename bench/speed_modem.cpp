// Speed of the modem per data mode: seconds of audio per CPU second ("audio_s" counter) for the
// transmitter (user bytes to 9600/s samples) and the receiver (9600/s samples to bytes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "modem/mode_table.h"
#include "modem/modem_core.h"

namespace {

using namespace rqvel;

// Sets the length of the data part of each test message; the preamble, silence and other framing
// come on top of it.
constexpr double kDataSeconds = 10.0;

// Five chunks make a second, so a mode with 480 data bits a chunk would get 480 * 5 * 10 / 8 =
// 3000 bytes. Seeding with the mode gives both benchmarks the same bytes on every run.
std::vector<uint8_t> messageFor(DataRateMode mode) {
  const size_t bytes = static_cast<size_t>(chunkDataBits(mode) * 5 * kDataSeconds / 8);
  std::mt19937 rng(mode);
  // At least one byte, so a tiny chunk size can't produce an empty message.
  std::vector<uint8_t> m(std::max<size_t>(bytes, 1));
  for (auto& b : m) b = static_cast<uint8_t>(rng());
  return m;
}

std::unique_ptr<ModemCore> transmitter(DataRateMode mode) {
  auto modem = std::make_unique<ModemCore>();
  modem->setEventSink([](unsigned, const float*) {});
  // transmit() counts kSamplesPerStep for each block and BM_Receive's sink reads that many, so the
  // block size must match.
  modem->setOutputBlockSize(kSamplesPerStep);
  modem->setCarrierFrequency(1800);
  modem->setTxMode(mode);
  modem->setTxEnable(true);
  return modem;
}

// One whole transmission; calls sink(block) for every 1920-sample block. Returns the samples.
template <typename Sink>
size_t transmit(ModemCore& modem, const std::vector<uint8_t>& message, Sink&& sink) {
  modem.beginTransmit(TxVariant::SyncEom, message.data(), static_cast<int>(message.size()));
  size_t samples = 0;
  // Blocks are drained before the state is tested, so those from the final step are still counted.
  // A sink must finish with its block before it is released.
  do {
    modem.transmitStep();
    while (float* block = modem.takeTxBlock()) {
      sink(block);
      samples += kSamplesPerStep;
      modem.releaseTxBlock(block);
    }
  } while (modem.txState() != 0);
  return samples;
}

void BM_Transmit(benchmark::State& state) {
  const DataRateMode mode = static_cast<DataRateMode>(state.range(0));
  const std::vector<uint8_t> message = messageFor(mode);
  auto modem = transmitter(mode);
  size_t samples = 0;
  // The samples add up over all iterations, hence the plain rate below.
  for (auto _ : state) samples += transmit(*modem, message, [](float* b) { benchmark::DoNotOptimize(b[0]); });
  state.SetLabel(modeParams(mode).name);
  state.counters["audio_s"] = benchmark::Counter(static_cast<double>(samples) / kSampleRate, benchmark::Counter::kIsRate);
}

void BM_Receive(benchmark::State& state) {
  const DataRateMode mode = static_cast<DataRateMode>(state.range(0));
  std::vector<int16_t> audio(kSamplesPerStep * 5, 0);  // a second of silence first
  auto tx = transmitter(mode);
  transmit(*tx, messageFor(mode), [&](float* b) {
    // Full scale 1.0 becomes 24575; a peak of 1.5 would give 36863 and is clamped to 32767, as it
    // would not fit in int16_t.
    for (int i = 0; i < kSamplesPerStep; ++i)
      audio.push_back(static_cast<int16_t>(std::lrint(std::clamp(b[i] * 32767.0f * 0.75f, -32768.0f, 32767.0f))));
  });
  audio.resize(audio.size() + kSamplesPerStep * 5, 0);
  size_t bytes = 0;
  for (auto _ : state) {
    // Each iteration gets a fresh receiver, so no state carries over; building and destroying it
    // stay outside the timing.
    state.PauseTiming();
    auto rx = std::make_unique<ModemCore>();
    rx->setEventSink([](unsigned, const float*) {});
    rx->setByteSink([&](int) { ++bytes; });
    rx->setAgcMode(2);
    rx->setEqualiser(static_cast<int>(state.range(1)));
    rx->setRxEnable(true);
    state.ResumeTiming();
    for (size_t at = 0; at + kSamplesPerStep <= audio.size(); at += kSamplesPerStep)
      rx->receiveSamples(audio.data() + at, kSamplesPerStep);
    state.PauseTiming();
    rx.reset();
    state.ResumeTiming();
  }
  // A speed measured without any decoded byte would be meaningless, so it is reported as an error.
  if (bytes == 0) state.SkipWithError("the receiver decoded nothing");
  state.SetLabel(std::string(modeParams(mode).name) + (state.range(1) == kEqualiserAdaptiveDfe ? ", dfe" : ", estimate"));
  // The audio length is that of one iteration, so the library multiplies it by the iteration
  // count.
  state.counters["audio_s"] = benchmark::Counter(static_cast<double>(audio.size()) / kSampleRate,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Transmit)->DenseRange(0, 13)->Unit(benchmark::kMillisecond);
// Second argument: the equaliser (0 from a channel estimate, the default; 1 the adaptive DFE).
BENCHMARK(BM_Receive)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 13, 1), {kEqualiserChannelEstimate, kEqualiserAdaptiveDfe}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

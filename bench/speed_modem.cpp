// Speed of the modem per data mode: seconds of audio per CPU second ("audio_s" counter) for the
// transmitter (user bytes to 9600/s samples) and the receiver (9600/s samples to bytes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

// One transmission at 0.75 of full scale between seconds of silence; white noise at `snrDb`
// (in 3 kHz) over all of it unless the SNR is 99 or more.
std::vector<int16_t> receiverInput(DataRateMode mode, double snrDb) {
  std::vector<float> signal(kSamplesPerStep * 5, 0.0f);  // a second of silence first
  auto tx = transmitter(mode);
  transmit(*tx, messageFor(mode), [&](float* b) { signal.insert(signal.end(), b, b + kSamplesPerStep); });
  signal.resize(signal.size() + kSamplesPerStep * 5, 0.0f);
  double power = 0.0;
  size_t on = 0;
  for (float v : signal)
    if (v != 0.0f) power += static_cast<double>(v) * v, ++on;
  power /= static_cast<double>(std::max<size_t>(on, 1));
  // Noise power per sample at 9600/s is its power in 3 kHz times 4800 / 3000.
  const double sigma = snrDb >= 99.0 ? 0.0 : std::sqrt(power / std::pow(10.0, snrDb / 10.0) * 4800.0 / 3000.0);
  std::mt19937 rng(7);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<int16_t> audio(signal.size());
  for (size_t i = 0; i < signal.size(); ++i) {
    const double v = (signal[i] + sigma * gauss(rng)) * 32767.0 * 0.75;
    audio[i] = static_cast<int16_t>(std::lrint(std::clamp(v, -32768.0, 32767.0)));
  }
  return audio;
}

// Arguments: the mode; the equaliser (0 from a channel estimate, the default; 1 the adaptive
// DFE); the SNR in dB (99: clean). In noise the decisions fed back are doubtful, which costs
// the estimate equaliser's design more than a clean signal does.
void BM_Receive(benchmark::State& state) {
  const DataRateMode mode = static_cast<DataRateMode>(state.range(0));
  const std::vector<int16_t> audio = receiverInput(mode, static_cast<double>(state.range(2)));
  size_t bytes = 0;
  long blocks = 0, iterations = 0;
  double longest = 0.0;  // the longest 0.2 s block, seconds: the turbo iterations run at a block's end
  for (auto _ : state) {
    state.PauseTiming();
    auto rx = std::make_unique<ModemCore>();
    rx->setEventSink([](unsigned, const float*) {});
    rx->setByteSink([&](int) { ++bytes; });
    rx->setAgcMode(2);
    rx->setEqualiser(static_cast<int>(state.range(1)));
    rx->setRxEnable(true);
    state.ResumeTiming();
    for (size_t at = 0; at + kSamplesPerStep <= audio.size(); at += kSamplesPerStep) {
      const auto start = std::chrono::steady_clock::now();
      rx->receiveSamples(audio.data() + at, kSamplesPerStep);
      longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.PauseTiming();
    blocks += rx->receiver().shared().turboBlocks;
    iterations += rx->receiver().shared().turboIterations;
    rx.reset();
    state.ResumeTiming();
  }
  if (bytes == 0) state.SkipWithError("the receiver decoded nothing");
  state.SetLabel(std::string(modeParams(mode).name) + (state.range(1) == kEqualiserAdaptiveDfe ? ", dfe" : ", estimate") +
                 (state.range(2) >= 99 ? ", clean" : ", " + std::to_string(state.range(2)) + " dB"));
  state.counters["audio_s"] = benchmark::Counter(static_cast<double>(audio.size()) / kSampleRate,
                                                 benchmark::Counter::kIsIterationInvariantRate);
  // Turbo iterations per interleaver block: those the decoder was not yet sure enough to skip.
  if (blocks > 0) state.counters["turbo"] = static_cast<double>(iterations) / static_cast<double>(blocks);
  state.counters["block_ms"] = 1000.0 * longest;
}

BENCHMARK(BM_Transmit)->DenseRange(0, 13)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Receive)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 13, 1), {kEqualiserChannelEstimate, kEqualiserAdaptiveDfe}, {99, 10, 3}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The audio processing thread's cost: CPU time per second of audio with the receiver idle on a
// noisy band and while it receives 2400 BPS LONG, and the time from the end of an input block to
// its output block being handed to the device.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/file_audio_device.h"
#include "audio/hf_loopback_channel.h"
#include "audio/loopback_device.h"
#include "audio/sample_convert.h"
#include "audio/wav_file.h"
#include "modem/modem_core.h"

namespace rqvel {
namespace {

constexpr double kBlockSeconds = 0.2;

void reportAudioStats(benchmark::State& state, const AudioStats& s) {
  const double audioSeconds = static_cast<double>(s.processedBlocks) * kBlockSeconds;
  state.counters["cpu_ms_per_audio_s"] = s.processingCpuNs / 1e6 / audioSeconds;
  state.counters["core_percent"] = s.processingCpuNs / 1e9 / audioSeconds * 100.0;
  state.counters["latency_mean_us"] = s.processedBlocks ? s.latencyNsTotal / 1e3 / static_cast<double>(s.processedBlocks) : 0.0;
  state.counters["latency_max_us"] = s.latencyNsMax / 1e3;
  state.counters["overruns"] = static_cast<double>(s.overruns);
  state.counters["audio_s"] = audioSeconds;
}

void runUntil(AudioEngine& engine, int64_t blocks) {
  while (engine.stats().processedBlocks < blocks) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A receiving modem with nothing to receive, on `device` for `blocks` blocks of audio.
AudioStats runIdleReceiver(AudioDevice& device, int64_t blocks) {
  ModemCore modem;
  modem.setRxEnable(true);
  ModemAudioClient client(modem);
  AudioSettings settings;
  AudioEngine engine(device, client, settings);
  engine.startAudio();
  runUntil(engine, blocks);
  engine.stopAudio();
  return engine.stats();
}

// 60 s of audio, receiver idle, white noise on the band.
void BM_AudioThreadIdleReceiver(benchmark::State& state) {
  AudioStats last;
  for (auto _ : state) {
    channel::HfChannelConfig noise;
    noise.snrDb = 0.0;
    noise.signalPower = 1.0e6;  // noise at about 350 rms in 3 kHz: a quiet band
    LoopbackDevice device(Pacing::AsFastAsPossible, std::make_unique<HfLoopbackChannel>(noise));
    last = runIdleReceiver(device, 300);
  }
  reportAudioStats(state, last);
}
BENCHMARK(BM_AudioThreadIdleReceiver)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A 2400 BPS LONG transmission at the sound card rate, in a temporary WAV file.
std::string write2400LongRecording() {
  ModemCore tx;
  tx.setTxEnable(true);
  tx.setOutputBlockSize(1920);
  tx.setTxMode(kMode2400Long);
  std::vector<uint8_t> message(2000);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 37 + 11);
  tx.beginTransmit(TxVariant::SyncEom, message.data(), static_cast<int>(message.size()));
  std::vector<float> audio;
  while (tx.txState() != 0 || audio.empty()) {
    tx.transmitStep();
    while (float* b = tx.takeTxBlock()) {
      audio.insert(audio.end(), b, b + 1920);
      tx.releaseTxBlock(b);
    }
  }
  Interpolator up;
  std::vector<float> fast(audio.size() * 5);
  up.process(audio.data(), static_cast<int>(audio.size()), fast.data());
  std::vector<int16_t> pcm(fast.size());
  toPcm16AtLevel(fast.data(), static_cast<int>(fast.size()), 75.0, pcm.data());
  const std::string path =
      (std::filesystem::temp_directory_path() / ("rqvel_speed_audio_" + std::to_string(::getpid()) + ".wav")).string();
  std::string error;
  writeWav(path, kSoundCardRate, pcm.data(), pcm.size(), error);
  return path;
}

void BM_AudioThreadReceiving2400Long(benchmark::State& state) {
  const std::string path = write2400LongRecording();
  AudioStats last;
  int64_t bytes = 0;
  for (auto _ : state) {
    ModemCore modem;
    modem.setRxEnable(true);
    modem.setByteSink([&](int) { ++bytes; });
    ModemAudioClient client(modem);
    AudioSettings settings;
    FileAudioDevice device(path, "", Pacing::AsFastAsPossible);
    AudioEngine engine(device, client, settings);
    engine.startAudio();
    while (!device.inputFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The file is followed by silence: 12 s of it let the de-interleaver hand out the last bytes.
    runUntil(engine, engine.stats().processedBlocks + 60);
    engine.stopAudio();
    last = engine.stats();
  }
  std::filesystem::remove(path);
  reportAudioStats(state, last);
  state.counters["decoded_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AudioThreadReceiving2400Long)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Real-time pacing, as with a sound card: 3 s of audio.
void BM_AudioBlockLatencyRealTime(benchmark::State& state) {
  AudioStats last;
  for (auto _ : state) {
    LoopbackDevice device(Pacing::RealTime);
    last = runIdleReceiver(device, 15);
  }
  reportAudioStats(state, last);
}
BENCHMARK(BM_AudioBlockLatencyRealTime)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace rqvel

// Key-to-audio latency through Hamlib PTT: the time the station's keying takes before the
// transmission's audio may start, with Hamlib's dummy radio opened directly and with the same
// radio behind a rigctld on 127.0.0.1 (started here; skipped when rigctld is not installed).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "radio/hamlib_rig.h"
#include "support/rigctld_process.h"

namespace rqvel {
namespace {

using Clock = std::chrono::steady_clock;

void keyAndUnkey(benchmark::State& state, const HamlibSettings& settings) {
  std::string error;
  auto rig = HamlibRig::open(settings, error);
  if (!rig) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    const auto start = Clock::now();
    rig->setPtt(true, error);
    const auto keyed = Clock::now();
    rig->setPtt(false, error);
    state.SetIterationTime(std::chrono::duration<double>(keyed - start).count());
  }
}

void BM_HamlibKeyDummy(benchmark::State& state) {
  HamlibSettings settings;
  settings.model = 1;
  settings.conf = {{"ptt_type", "RIG"}};
  keyAndUnkey(state, settings);
}
// A fixed count: Hamlib's dummy radio sleeps on some commands, so the iterations a time goal would ask
// for take far longer than the time measured.
BENCHMARK(BM_HamlibKeyDummy)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

void BM_HamlibKeyRigctld(benchmark::State& state) {
  if (!std::filesystem::exists(test::kRigctld)) {
    state.SkipWithError("rigctld is not installed");
    return;
  }
  test::RigctldProcess daemon;
  HamlibSettings settings;
  settings.rigctld = daemon.endpoint();
  keyAndUnkey(state, settings);
}
BENCHMARK(BM_HamlibKeyRigctld)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rqvel

// The ether's pace and what it costs: N station programs (rqvel --headless, idle, hearing the
// ether's noise) on one ether for a while of wall time; how many times real time the ether ran
// and each station's CPU, as a share of one core.
//   rqvel-ether-bench [--stations N] [--seconds S] [--options OPTIONS] [--rqvel PATH]
// OPTIONS are the ether's ("snr=30", "speed=10,channel=moderate,snr=30", "fast,snr=30").
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/ether_medium.h"
#include "console/temp_station_dir.h"
#include "soak_figures.h"
#include "station_process.h"

int main(int argc, char** argv) {
  using namespace rqvel;
  int stations = 2;
  double seconds = 20;
  std::string options = "snr=30", rqvel = RQVEL_BIN;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--stations") stations = std::atoi(argv[i + 1]);
    else if (key == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (key == "--options") options = argv[i + 1];
    else if (key == "--rqvel") rqvel = argv[i + 1];
    else {
      std::fprintf(stderr, "usage: %s [--stations N] [--seconds S] [--options OPTIONS] [--rqvel PATH]\n", argv[0]);
      return 2;
    }
  }
  const std::string name = "bench-" + std::to_string(getpid());
  std::vector<std::unique_ptr<test::TempStationDir>> dirs;
  std::vector<std::unique_ptr<soak::StationProcess>> processes;
  for (int s = 0; s < stations; ++s) {
    dirs.push_back(std::make_unique<test::TempStationDir>());
    const std::string audio = "ether:" + name + "," + options + ",seed=" + std::to_string(s + 1);
    processes.push_back(std::make_unique<soak::StationProcess>(
        std::vector<std::string>{rqvel, "--headless", "--station", dirs.back()->path().string(), "--audio", audio},
        "/dev/null"));
  }
  ether::EtherObserver clock;
  for (int i = 0; i < 500 && !clock.open(name); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::vector<double> cpu0;
  for (const auto& p : processes) cpu0.push_back(soak::processFigures(p->pid()).cpuSeconds);
  const int64_t tick0 = clock.frontTick();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const int64_t tick1 = clock.frontTick();
  std::printf("ether %s, %d stations: %.1f times real time; CPU per station", options.c_str(), stations,
              static_cast<double>(tick1 - tick0) * 0.2 / seconds);
  for (std::size_t s = 0; s < processes.size(); ++s)
    std::printf("%s %.1f %%", s ? "," : "",
                (soak::processFigures(processes[s]->pid()).cpuSeconds - cpu0[s]) / seconds * 100.0);
  std::printf(" of a core\n");
  return tick1 > tick0 ? 0 : 1;
}

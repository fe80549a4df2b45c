// The soak: a day of station traffic as fast as the stations run it. Every simulated hour is
// traffic of every mode and framing at SNRs where a message must arrive, with long silences,
// or (one hour in six) noise alone; a host program on a data port (a pseudo-terminal) sets the
// mode and framing, sends messages and asks questions, and reads what is delivered. Reported
// per hour: messages sent, arrived whole, damaged, lost, bytes delivered from noise, resident
// memory and CPU time.
//   rqvel-soak [--hours H] [--seed N] [--out FILE.md] [--events FILE]
//              [--two-stations [--speed N] [--rqvel PATH]]
// One station inside this process by default, hearing itself on a loopback whose far side the
// soak sets per message (soak_one_station.cpp); with --two-stations two station programs on a
// shared ether, one sending to the other (soak_two_stations.cpp).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "soak_figures.h"
#include "soak_options.h"

int main(int argc, char** argv) {
  using namespace rqvel::soak;
  SoakOptions o;
  o.rqvel = RQVEL_BIN;
  std::string out, events = "/dev/null";
  bool twoStations = false;
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    const bool hasValue = i + 1 < argc;
    if (key == "--two-stations") twoStations = true;
    else if (key == "--hours" && hasValue) o.hours = std::atof(argv[++i]);
    else if (key == "--seed" && hasValue) o.seed = std::strtoull(argv[++i], nullptr, 10);
    else if (key == "--out" && hasValue) out = argv[++i];
    else if (key == "--events" && hasValue) events = argv[++i];
    else if (key == "--speed" && hasValue) o.speed = std::atof(argv[++i]);
    else if (key == "--rqvel" && hasValue) o.rqvel = argv[++i];
    else {
      std::fprintf(stderr,
                   "usage: %s [--hours H] [--seed N] [--out FILE.md] [--events FILE] [--two-stations [--speed N] "
                   "[--rqvel PATH]]\n",
                   argv[0]);
      return 2;
    }
  }
  o.events = std::fopen(events.c_str(), "w");
  if (!o.events) {
    std::fprintf(stderr, "cannot write %s\n", events.c_str());
    return 2;
  }
  o.eventsPath = events;

  std::printf("%s\n", tableHeader(twoStations ? 2 : 1).c_str());
  const HourReport report = [](int hour, const HourFigures& f) {
    std::printf("%s\n", tableRow(hour, f).c_str());
    std::fflush(stdout);
  };
  std::vector<HourFigures> all;
  try {
    all = twoStations ? runTwoStations(o, report) : runOneStation(o, report);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rqvel-soak: %s\n", e.what());
    return 1;
  }
  bool ok = true;
  const std::string text = summary(o.hours, all, ok);
  std::printf("\n%s\n", text.c_str());
  if (!out.empty()) {
    std::ofstream file(out);
    file << tableHeader(twoStations ? 2 : 1) << "\n";
    for (std::size_t i = 0; i < all.size(); ++i) file << tableRow(static_cast<int>(i), all[i]) << "\n";
    file << "\n" << text << "\n";
  }
  std::fclose(o.events);
  return ok ? 0 : 1;
}

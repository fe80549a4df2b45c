// How a soak runs, and its two forms: one station hearing itself on a loopback whose far side
// the soak controls, or two station programs hearing each other on a shared ether.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "soak_figures.h"

namespace rqvel::soak {

struct SoakOptions {
  double hours = 24;
  uint64_t seed = 1;
  std::FILE* events = nullptr;  // the stations' event lines, with a marker per message
  // The two-station soak: how many times real time the ether runs, and the station program.
  double speed = 20;
  std::string rqvel;
  std::string eventsPath;
};

using HourReport = std::function<void(int hour, const HourFigures& figures)>;

std::vector<HourFigures> runOneStation(const SoakOptions& options, const HourReport& report);
std::vector<HourFigures> runTwoStations(const SoakOptions& options, const HourReport& report);

}  // namespace rqvel::soak

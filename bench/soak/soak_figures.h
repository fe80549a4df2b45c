// What the soak reports: per hour the messages and how they arrived, the host's queries, and
// each station's memory and CPU time; the table's rows and the summary under it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace rqvel::soak {

struct StationFigures {
  double rssMb = 0, anonMb = 0;
  double heapMb = -1;  // known only for a station inside the soak's own process
  double cpuSeconds = 0;
};

// The soak's own process (the station in it), with the allocator's heap in use.
StationFigures ownFigures();
// Another process, from /proc; zero when it is gone.
StationFigures processFigures(pid_t pid);

struct HourFigures {
  int sent = 0, whole = 0, damaged = 0, lost = 0;
  std::size_t falseBytes = 0;
  int falseBursts = 0;
  int queries = 0, queriesUnanswered = 0;
  double wallSeconds = 0;
  bool noiseOnly = false;
  std::vector<StationFigures> stations;  // CPU time: spent in this hour
};

std::string tableHeader(std::size_t stations);
std::string tableRow(int hour, const HourFigures& f);
// The totals, and each station's memory after the first hour; `ok` is false when noise brought
// a false message or a station's resident memory spread more than 1 MB.
std::string summary(double hours, const std::vector<HourFigures>& all, bool& ok);

}  // namespace rqvel::soak

#include "soak_figures.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

namespace rqvel::soak {

namespace {

// VmRSS and RssAnon of /proc/PID/status, in MB.
void residentFrom(const std::string& status, StationFigures& f) {
  std::ifstream in(status);
  std::string key;
  while (in >> key) {
    double kb = 0;
    if (key == "VmRSS:" && in >> kb) f.rssMb = kb / 1024.0;
    else if (key == "RssAnon:" && in >> kb) f.anonMb = kb / 1024.0;
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
}

std::string perStation(const HourFigures& f, double StationFigures::*field, const char* format) {
  std::string text;
  for (const StationFigures& s : f.stations) {
    char one[32];
    std::snprintf(one, sizeof one, format, s.*field);
    text += (text.empty() ? "" : " / ") + std::string(one);
  }
  return text;
}

}  // namespace

StationFigures ownFigures() {
  StationFigures f;
  residentFrom("/proc/self/status", f);
  // What the program holds from the allocator: resident memory that grows while this stays
  // flat is the allocator settling (arenas of new threads, fragments), not a leak.
  f.heapMb = static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  f.cpuSeconds = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                 static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  return f;
}

StationFigures processFigures(pid_t pid) {
  StationFigures f;
  const std::string dir = "/proc/" + std::to_string(pid);
  residentFrom(dir + "/status", f);
  std::ifstream stat(dir + "/stat");
  std::string line;
  std::getline(stat, line);
  // Fields after the command name, which may hold spaces: utime and stime are the 12th and 13th.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return f;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 1; i <= 13 && rest >> field; ++i) {
    if (i == 12) utime = std::stod(field);
    if (i == 13) stime = std::stod(field);
  }
  f.cpuSeconds = (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return f;
}

std::string tableHeader(std::size_t stations) {
  if (stations == 1)
    return "| Hour | Kind | Sent | Whole | Damaged | Lost | False bytes (bursts) | Queries answered | RSS MB | Anon MB | "
           "Heap MB | CPU s | Wall s |\n"
           "|---|---|---|---|---|---|---|---|---|---|---|---|---|";
  return "| Hour | Kind | Sent | Whole | Damaged | Lost | False bytes (bursts) | Queries answered | RSS MB A / B | "
         "Anon MB A / B | CPU s A / B | Wall s |\n"
         "|---|---|---|---|---|---|---|---|---|---|---|---|";
}

std::string tableRow(int hour, const HourFigures& f) {
  char head[160];
  std::snprintf(head, sizeof head, "| %d | %s | %d | %d | %d | %d | %zu (%d) | %d/%d | ", hour + 1,
                f.noiseOnly ? "noise only" : "traffic", f.sent, f.whole, f.damaged, f.lost, f.falseBytes, f.falseBursts,
                f.queries - f.queriesUnanswered, f.queries);
  std::string row = head + perStation(f, &StationFigures::rssMb, "%.1f") + " | " +
                    perStation(f, &StationFigures::anonMb, "%.1f") + " | ";
  if (f.stations.size() == 1) row += perStation(f, &StationFigures::heapMb, "%.2f") + " | ";
  char tail[48];
  std::snprintf(tail, sizeof tail, " | %.0f |", f.wallSeconds);
  return row + perStation(f, &StationFigures::cpuSeconds, "%.1f") + tail;
}

std::string summary(double hours, const std::vector<HourFigures>& all, bool& ok) {
  HourFigures total;
  const std::size_t stations = all.empty() ? 0 : all[0].stations.size();
  std::vector<double> cpu(stations, 0.0);
  for (const HourFigures& f : all) {
    total.sent += f.sent, total.whole += f.whole, total.damaged += f.damaged, total.lost += f.lost;
    total.falseBytes += f.falseBytes, total.falseBursts += f.falseBursts;
    total.queries += f.queries, total.queriesUnanswered += f.queriesUnanswered;
    total.wallSeconds += f.wallSeconds;
    for (std::size_t s = 0; s < stations && s < f.stations.size(); ++s) cpu[s] += f.stations[s].cpuSeconds;
  }
  char text[512];
  std::snprintf(text, sizeof text,
                "%.1f simulated hours in %.0f s wall: %d messages sent, %d whole, %d damaged, %d lost; %zu bytes in %d "
                "false deliveries from noise; %d of %d queries answered",
                hours, total.wallSeconds, total.sent, total.whole, total.damaged, total.lost, total.falseBytes,
                total.falseBursts, total.queries - total.queriesUnanswered, total.queries);
  std::string out = text;
  ok = total.falseBursts == 0;
  for (std::size_t s = 0; s < stations; ++s) {
    double rssMin = 1e9, rssMax = 0, anonMin = 1e9, anonMax = 0, heapMin = 1e9, heapMax = 0;
    for (std::size_t i = 1; i < all.size(); ++i) {
      const StationFigures& f = all[i].stations[s];
      rssMin = std::min(rssMin, f.rssMb), rssMax = std::max(rssMax, f.rssMb);
      anonMin = std::min(anonMin, f.anonMb), anonMax = std::max(anonMax, f.anonMb);
      heapMin = std::min(heapMin, f.heapMb), heapMax = std::max(heapMax, f.heapMb);
    }
    const bool later = all.size() > 1;
    char station[400];
    std::snprintf(station, sizeof station,
                  "; %s%.0f s CPU (%.0f s per simulated hour), resident memory after the first hour %.1f to %.1f MB "
                  "(spread %.2f MB), anonymous %.1f to %.1f MB",
                  stations > 1 ? (s == 0 ? "station A: " : "station B: ") : "", cpu[s], cpu[s] / hours,
                  later ? rssMin : 0.0, later ? rssMax : 0.0, later ? rssMax - rssMin : 0.0, later ? anonMin : 0.0,
                  later ? anonMax : 0.0);
    out += station;
    if (later && heapMin >= 0) {
      std::snprintf(station, sizeof station, ", heap in use %.2f to %.2f MB", heapMin, heapMax);
      out += station;
    }
    if (later && rssMax - rssMin > 1.0) ok = false;
  }
  return out;
}

}  // namespace rqvel::soak

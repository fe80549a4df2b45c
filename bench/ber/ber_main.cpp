// rqvel-ber: bit error rate of the whole modem chain against SNR on the simulated HF channels.
#include <sys/utsname.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ber/ber_link.h"
#include "ber/ber_report.h"
#include "ber/reference_table.h"
#include "modem/mode_table.h"

namespace {

using namespace rqvel;
using namespace rqvel::ber;

constexpr const char* kUsage =
    "usage: rqvel-ber [--bits N] [--max-errors N] [--threads N] [--level L] [--out DIR]\n"
    "                 [--mode CODE,.. --channel SPEC,.. --snr FROM:TO:STEP]\n"
    "\n"
    "Sends random user data through the transmitter, the HF channel simulator and the receiver\n"
    "(in process, 9600 samples/s) and measures the bit error rate per mode, channel and SNR.\n"
    "Without --mode it sweeps every row of the reference table from 6 dB below its SNR to 12 dB\n"
    "above in 2 dB steps and marks whether each row is met, and met with 2 dB to spare.\n"
    "\n"
    "  --version       the program's version\n"
    "  --bits N        user bits per point, at least (default 300000)\n"
    "  --max-errors N  stop a point early once it has this many bit errors (default 2000)\n"
    "  --threads N     points run in parallel (default: the number of cores)\n"
    "  --level L       receiver input: the transmitter's full scale at L of 16-bit full\n"
    "                  scale (default 0.3; lowered when strong noise would clip)\n"
    "  --out DIR       where ber.md, ber.csv and ber.png go (default: current directory)\n"
    "  --mode CODE,..  modes by short code: 75L 150L ... 2400S 4800U\n"
    "  --channel SPEC  awgn good moderate poor flutter extreme 5ms5hz, or <ms>ms<hz>hz\n"
    "  --snr A:B:S     SNR from A to B dB in steps of S\n";

struct Job {
  DataRateMode mode;
  std::string channel;
  double snrDb;
};

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1) parts.push_back(s.substr(start, at - start));
  parts.push_back(s.substr(start));
  return parts;
}

std::vector<Job> referenceJobs() {
  std::vector<Job> jobs;
  for (const ReferenceRow& row : referenceRows())
    for (double d = -6.0; d <= 12.0; d += 2.0) jobs.push_back({row.mode, row.channel, row.snrDb + d});
  return jobs;
}

std::string commandOutput(const char* command) {
  std::string text;
  if (FILE* p = popen(command, "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) text += buffer;
    pclose(p);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "rqvel-ber: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t minBits = 300000, maxErrors = 2000;
  double level = 0.3;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::string outDir = ".";
  std::vector<std::string> modes, channels;
  double snrFrom = 0, snrTo = 0, snrStep = 1;
  bool custom = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("rqvel-ber %s\n", RQVEL_VERSION);
      return 0;
    }
    if (i + 1 >= argc) return fail(a + ": unknown or missing its value");
    const std::string v = argv[++i];
    if (a == "--bits") minBits = std::strtoull(v.c_str(), nullptr, 10);
    else if (a == "--max-errors") maxErrors = std::strtoull(v.c_str(), nullptr, 10);
    else if (a == "--threads") threads = static_cast<unsigned>(std::max(1, std::atoi(v.c_str())));
    else if (a == "--out") outDir = v;
    else if (a == "--level") {
      level = std::atof(v.c_str());
      if (!(level > 0.0 && level <= 1.0)) return fail("--level wants a number in 0..1");
    }
    else if (a == "--mode") modes = split(v, ','), custom = true;
    else if (a == "--channel") channels = split(v, ','), custom = true;
    else if (a == "--snr") {
      const auto parts = split(v, ':');
      if (parts.size() != 3) return fail("--snr wants FROM:TO:STEP");
      snrFrom = std::atof(parts[0].c_str()), snrTo = std::atof(parts[1].c_str()), snrStep = std::atof(parts[2].c_str());
      if (snrStep <= 0 || snrTo < snrFrom) return fail("--snr wants FROM <= TO and a positive STEP");
      custom = true;
    } else return fail("unknown option " + a);
  }

  std::vector<Job> jobs;
  if (!custom) {
    jobs = referenceJobs();
  } else {
    if (modes.empty() || channels.empty()) return fail("--mode, --channel and --snr go together");
    for (const std::string& m : modes) {
      const DataRateMode mode = modeFromCode(m.c_str());
      if (!isDataMode(mode)) return fail("unknown mode " + m);
      for (const std::string& c : channels) {
        if (!parseChannel(c, kSampleRate)) return fail("unknown channel " + c);
        for (double s = snrFrom; s <= snrTo + 1e-9; s += snrStep) jobs.push_back({mode, c, s});
      }
    }
  }
  std::filesystem::create_directories(outDir);

  const std::string commit = commandOutput("git rev-parse --short HEAD 2>/dev/null");  // what the run started from
  std::vector<PointRecord> records(jobs.size());
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  const auto started = std::chrono::steady_clock::now();
  auto worker = [&] {
    for (size_t j; (j = next++) < jobs.size();) {
      const Job& job = jobs[j];
      LinkSettings settings{job.mode, *parseChannel(job.channel, kSampleRate), defaultDataSeconds(job.mode)};
      settings.channel.snrDb = job.snrDb;
      settings.inputLevel = level;
      records[j] = {job.mode, job.channel, job.snrDb, runPoint(settings, minBits, maxErrors, 1 + j)};
      std::fprintf(stderr, "[%zu/%zu] %s %s %.1f dB: BER %.2e (%llu bits, %d lost of %d)\n", ++done, jobs.size(),
                   modeParams(job.mode).code, job.channel.c_str(), job.snrDb, records[j].result.ber(),
                   static_cast<unsigned long long>(records[j].result.bits), records[j].result.lost, records[j].result.messages);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  char date[64];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", &utc);
  const std::string header = std::string("## BER benchmark\n\n") + "Date: " + date +
                             "; machine: " + std::to_string(std::thread::hardware_concurrency()) + " cores, " +
                             commandOutput("grep -m1 'model name' /proc/cpuinfo | cut -d: -f2") +
                             "; commit: " + commit +
                             "; at least " + std::to_string(minBits) + " user bits per point (fewer once " +
                             std::to_string(maxErrors) + " errors are counted); run time " +
                             std::to_string(static_cast<int>(seconds)) + " s on " + std::to_string(threads) +
                             " threads; receiver input level " + std::to_string(level).substr(0, 4) + ".";
  std::ofstream(outDir + "/ber.md") << markdownReport(records, header);
  std::ofstream(outDir + "/ber.csv") << csvReport(records);
  if (!plotReport(records, outDir)) std::fprintf(stderr, "rqvel-ber: gnuplot could not draw %s/ber.png\n", outDir.c_str());
  std::fputs(markdownReport(records, header).c_str(), stdout);
  return 0;
}

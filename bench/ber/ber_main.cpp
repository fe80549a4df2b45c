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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ber/ber_link.h"
#include "ber/ber_report.h"
#include "ber/false_alarms.h"
#include "ber/reference_table.h"
#include "modem/mode_table.h"
#include "modem/modem_context.h"

namespace {

using namespace rqvel;
using namespace rqvel::ber;

constexpr const char* kUsage =
    "usage: rqvel-ber [--bits N] [--max-errors N] [--threads N] [--level DBFS,..] [--rate R]\n"
    "                 [--agc MODE] [--equaliser KIND] [--iterations N] [--message SEED [--log]]\n"
    "                 [--seed N] [--out DIR] [--offset HZ] [--drift HZ/S] [--ppm PPM]\n"
    "                 [--acquisition [--messages N]]\n"
    "                 [--mode CODE,.. --channel SPEC,.. --snr FROM:TO:STEP]\n"
    "       rqvel-ber --false-alarms KIND,.. [--hours H] [--threads N] [--seed N] [--out DIR]\n"
    "\n"
    "Sends random user data through the transmitter, the HF channel simulator and the receiver\n"
    "(in process) and measures the bit error rate per mode, channel and SNR. By default the\n"
    "signal takes the sound card path (48000 samples/s, 16-bit) and the receiver runs with its\n"
    "default options (AGC mode 2), as users run it.\n"
    "Without --mode it sweeps every row of the reference table from 6 dB below its SNR to 12 dB\n"
    "above in 2 dB steps and marks whether each row is met, and met with 2 dB to spare.\n"
    "\n"
    "  --version       the program's version\n"
    "  --bits N        user bits per point, at least (default 300000)\n"
    "  --max-errors N  stop a point early once it has this many bit errors (default 2000)\n"
    "  --threads N     points run in parallel (default: the number of cores)\n"
    "  --level DBFS,.. receiver input, rms of signal plus noise in dB against a full-scale\n"
    "                  sine (default -20); several levels make several points\n"
    "  --rate R        48000 (default: interpolated, channel and decimated as the station\n"
    "                  does) or 9600 (the modem's rate straight through)\n"
    "  --agc MODE      receiver AGC: 0 off, 1, 2 (default, the station's setting)\n"
    "  --equaliser K   auto (default: the receiver's choice by mode), estimate (from a\n"
    "                  channel estimate) or dfe (the adaptive decision-feedback equaliser)\n"
    "  --iterations N  turbo iterations per interleaver block (default: the receiver's, 2)\n"
    "  --seed N        the first point's seed (default 1; each point's messages have their own)\n"
    "  --log           with --message: the receiver's event lines on standard error\n"
    "  --message SEED  run only the message with this seed at each point (the seeds of lost\n"
    "                  messages are listed as points finish)\n"
    "  --out DIR       where ber.md, ber.csv and ber.png go (default: current directory)\n"
    "  --offset HZ     carrier frequency offset of the channel (a mistuned radio)\n"
    "  --drift HZ/S    the offset's drift per second through each message\n"
    "  --ppm PPM       the sender's sample clock fast by this much (negative: slow)\n"
    "  --acquisition   measure how preambles are caught instead of the BER: each message is\n"
    "                  its preamble and a few data frames, starting anywhere in a frame; a\n"
    "                  message is caught when its data state starts in its own mode on its own\n"
    "                  first data frame (writes acquisition.md)\n"
    "  --messages N    messages per point, at least (acquisition: default 1000)\n"
    "  --false-alarms KIND,..  no transmission: white, pink, speech (espeak-ng) or tones (a\n"
    "                  CW and RTTY mix) at the receiver's input; counts its syncs, data states\n"
    "                  and bytes per hour, and the time each false sync kept it busy\n"
    "                  (writes false-alarms.md)\n"
    "  --hours H       hours of each kind of input (default 24)\n"
    "  --mode CODE,..  modes by short code: 75L 150L ... 2400S 4800U\n"
    "  --channel SPEC  awgn good moderate poor flutter extreme 5ms5hz, or <ms>ms<hz>hz\n"
    "  --snr A:B:S     SNR from A to B dB in steps of S\n";

// One point to measure. The channel stays as text, for the reports to print and compare, and the
// worker parses it.
struct Job {
  DataRateMode mode;
  std::string channel;
  double snrDb;
  double levelDbfs;
};

// Keeps empty pieces, so the result has at least one entry: "a,,b" gives a, an empty string and b,
// and an empty text gives one empty string.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1) parts.push_back(s.substr(start, at - start));
  parts.push_back(s.substr(start));
  return parts;
}

// Takes ten SNRs from -6 to +12 dB around each row's own, d = 0 among them, which the report needs
// to find the row's point. Levels must stay the innermost loop, because main derives a point's
// seed from j / levels.size().
std::vector<Job> referenceJobs(const std::vector<double>& levels) {
  std::vector<Job> jobs;
  for (const ReferenceRow& row : referenceRows())
    for (double d = -6.0; d <= 12.0; d += 2.0)
      for (double level : levels) jobs.push_back({row.mode, row.channel, row.snrDb + d, level});
  return jobs;
}

// Gives what the shell command prints, less the newlines and spaces at its end, or an empty string
// when it cannot run or prints nothing.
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

std::string impairments(double offsetHz, double driftHzPerS, double ppm) {
  std::string text;
  char part[96];
  if (offsetHz != 0.0 || driftHzPerS != 0.0) {
    std::snprintf(part, sizeof part, "; carrier %+.1f Hz, drifting %+.2f Hz/s", offsetHz, driftHzPerS);
    text += part;
  }
  if (ppm != 0.0) {
    std::snprintf(part, sizeof part, "; sender's clock %+.0f ppm", ppm);
    text += part;
  }
  return text;
}

// The return value is the exit status for a bad command line, so main can write "return
// fail(...)".
int fail(const std::string& message) {
  std::fprintf(stderr, "rqvel-ber: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t minBits = 300000, maxErrors = 2000;
  std::optional<uint64_t> onlyMessage;
  std::vector<double> levels{-20.0};
  int rate = 48000, agc = 2, equaliser = kEqualiserByMode, iterations = -1;
  bool log = false;
  uint64_t firstSeed = 1;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::string outDir = ".";
  std::vector<std::string> modes, channels;
  double snrFrom = 0, snrTo = 0, snrStep = 1;
  bool custom = false;
  double offsetHz = 0.0, driftHzPerS = 0.0, ppm = 0.0;
  bool acquisition = false;
  int minMessages = -1;
  std::vector<std::string> falseAlarmKinds;
  double hours = 24.0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--log") {
      log = true;
      continue;
    }
    if (a == "--acquisition") {
      acquisition = true;
      continue;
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
    else if (a == "--seed") firstSeed = std::strtoull(v.c_str(), nullptr, 10);
    else if (a == "--offset") offsetHz = std::atof(v.c_str());
    else if (a == "--drift") driftHzPerS = std::atof(v.c_str());
    else if (a == "--ppm") ppm = std::atof(v.c_str());
    else if (a == "--messages") minMessages = std::max(1, std::atoi(v.c_str()));
    else if (a == "--hours") {
      hours = std::atof(v.c_str());
      if (!(hours > 0.0)) return fail("--hours wants a positive number");
    } else if (a == "--false-alarms") {
      falseAlarmKinds = split(v, ',');
      for (const std::string& k : falseAlarmKinds)
        if (!isNoiseKind(k)) return fail("unknown --false-alarms kind " + k + " (white, pink, speech, tones)");
    }
    else if (a == "--iterations") {
      iterations = std::atoi(v.c_str());
      if (iterations < 0 || iterations > 8) return fail("--iterations wants 0..8");
    } else if (a == "--message") onlyMessage = std::strtoull(v.c_str(), nullptr, 10);
    else if (a == "--level") {
      levels.clear();
      for (const std::string& l : split(v, ',')) {
        levels.push_back(std::atof(l.c_str()));
        if (!(levels.back() <= 6.0 && levels.back() >= -120.0)) return fail("--level wants dBFS values, -120..6");
      }
    } else if (a == "--rate") {
      rate = std::atoi(v.c_str());
      if (rate != 48000 && rate != 9600) return fail("--rate wants 48000 or 9600");
    } else if (a == "--agc") {
      agc = std::atoi(v.c_str());
      if (v.size() != 1 || agc < 0 || agc > 2) return fail("--agc wants 0, 1 or 2");
    } else if (a == "--equaliser") {
      if (v == "estimate") equaliser = kEqualiserChannelEstimate;
      else if (v == "dfe") equaliser = kEqualiserAdaptiveDfe;
      else if (v == "auto") equaliser = kEqualiserByMode;
      else return fail("--equaliser wants auto, estimate or dfe");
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

  if (!falseAlarmKinds.empty()) return runFalseAlarms(falseAlarmKinds, hours, threads, firstSeed, outDir);
  if (minMessages < 0) minMessages = acquisition ? 1000 : 0;

  std::vector<Job> jobs;
  if (!custom) {
    jobs = referenceJobs(levels);
  } else {
    if (modes.empty() || channels.empty()) return fail("--mode, --channel and --snr go together");
    for (const std::string& m : modes) {
      const DataRateMode mode = modeFromCode(m.c_str());
      if (!isDataMode(mode)) return fail("unknown mode " + m);
      for (const std::string& c : channels) {
        if (!parseChannel(c, kSampleRate)) return fail("unknown channel " + c);
        channel::HfChannelConfig check = *parseChannel(c, kSampleRate);
        check.carrierOffsetHz = offsetHz, check.carrierDriftHzPerS = driftHzPerS, check.clockOffsetPpm = ppm;
        if (const std::string error = channel::configError(check); !error.empty()) return fail(error);
        for (double s = snrFrom; s <= snrTo + 1e-9; s += snrStep)
          for (double level : levels) jobs.push_back({mode, c, s, level});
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
      settings.channel.carrierOffsetHz = offsetHz;
      settings.channel.carrierDriftHzPerS = driftHzPerS;
      settings.channel.clockOffsetPpm = ppm;
      settings.acquisition = acquisition;
      settings.levelDbfs = job.levelDbfs;
      settings.sampleRate = rate;
      settings.agcMode = agc;
      settings.equaliser = equaliser;
      settings.turboIterations = iterations;
      settings.log = log && onlyMessage.has_value();
      // Seeds follow the point's place in the sweep, leaving the level out: every level of a
      // point meets the same messages.
      const uint64_t seed = firstSeed + j / levels.size();
      PointResult point;
      if (onlyMessage) {
        const MessageResult m = runMessage(settings, *onlyMessage);
        point.add(m, *onlyMessage, job.mode);
        std::string perBlock;
        for (uint64_t e : m.blockErrors) perBlock += " " + std::to_string(e);
        if (!m.lost()) std::fprintf(stderr, "  bit errors per interleaver block:%s\n", perBlock.c_str());
      }
      else point = runPoint(settings, minBits, maxErrors, seed, minMessages);
      records[j] = {job.mode, job.channel, job.snrDb, point, job.levelDbfs};
      const PointResult& r = records[j].result;
      if (acquisition) {
        std::fprintf(stderr, "[%zu/%zu] %s %s %.1f dB: caught %d of %d (wrong mode %d, wrong frame %d, missed %d)\n",
                     ++done, jobs.size(), modeParams(job.mode).code, job.channel.c_str(), job.snrDb, r.caught, r.messages,
                     r.wrongMode, r.wrongFrame, r.missed);
        for (size_t k = 0; k < r.notCaughtSeeds.size() && k < 10; ++k)
          std::fprintf(stderr, "  not caught: --message %llu\n", static_cast<unsigned long long>(r.notCaughtSeeds[k]));
      }
      else
        std::fprintf(stderr, "[%zu/%zu] %s %s %.1f dB %.0f dBFS: BER %.2e (%llu bits, %d lost of %d; arrived %llu errors; BER of those caught %.2e)\n",
                     ++done, jobs.size(), modeParams(job.mode).code, job.channel.c_str(), job.snrDb, job.levelDbfs,
                     r.ber(), static_cast<unsigned long long>(r.bits), r.lost, r.messages,
                     static_cast<unsigned long long>(r.arrivedErrors), r.caughtBer());
      if (!acquisition)
        for (uint64_t lostSeed : r.lostSeeds) {
          const bool caught = std::find(r.caughtLostSeeds.begin(), r.caughtLostSeeds.end(), lostSeed) != r.caughtLostSeeds.end();
          std::fprintf(stderr, "  lost%s: --message %llu\n", caught ? " (caught)" : "", static_cast<unsigned long long>(lostSeed));
        }
      if (!acquisition)
        for (const auto& [seed, errors] : r.damagedSeeds)
        std::fprintf(stderr, "  %llu bit errors: --message %llu\n", static_cast<unsigned long long>(errors),
                     static_cast<unsigned long long>(seed));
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
                             " threads; " + std::to_string(rate) + " samples/s, AGC mode " + std::to_string(agc) +
                             ", equaliser " + (equaliser == kEqualiserAdaptiveDfe ? "dfe" : equaliser == kEqualiserByMode ? "auto" : "estimate") +
                             impairments(offsetHz, driftHzPerS, ppm) + ".";
  if (acquisition) {
    const std::string report = acquisitionReport(records, header);
    std::ofstream(outDir + "/acquisition.md") << report;
    std::fputs(report.c_str(), stdout);
    return 0;
  }
  std::ofstream(outDir + "/ber.md") << markdownReport(records, header);
  std::ofstream(outDir + "/ber.csv") << csvReport(records);
  if (!plotReport(records, outDir)) std::fprintf(stderr, "rqvel-ber: gnuplot could not draw %s/ber.png\n", outDir.c_str());
  std::fputs(markdownReport(records, header).c_str(), stdout);
  return 0;
}

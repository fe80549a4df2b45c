#include "ber/ber_report.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "ber/ber_stats.h"
#include "ber/reference_table.h"
#include "modem/mode_table.h"

namespace rqvel::ber {
namespace {

std::string format(const char* fmt, double v) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, v);
  return text;
}

std::string berText(const PointResult& r) {
  // Zero errors do not prove a BER of zero, so the upper end of the interval is shown: for 300000
  // bits it is about 1.3e-05.
  return r.bitErrors == 0 ? "0 (< " + format("%.1e", wilson95(0, r.bits).high) + ")" : format("%.2e", r.ber());
}

// The reference rows are judged at the first level of the sweep.
bool atLevel(const std::vector<PointRecord>& points, const PointRecord& p) {
  // front() needs a point to exist, which holds because both callers ask from inside a loop over
  // points.
  return std::abs(p.levelDbfs - points.front().levelDbfs) < 1e-9;
}

// Channels are matched by their text, so the sweep must spell a channel as the reference row does.
// Order does not matter, since snrAtBer sorts.
std::vector<CurvePoint> curveOf(const std::vector<PointRecord>& points, DataRateMode mode, const std::string& channel) {
  std::vector<CurvePoint> curve;
  for (const PointRecord& p : points)
    if (p.mode == mode && p.channel == channel && atLevel(points, p)) curve.push_back({p.snrDb, p.result.ber()});
  return curve;
}

// The SNRs are computed sums, hence the tolerance. The pointer leads into points and is valid as
// long as that vector is left unchanged.
const PointRecord* pointAt(const std::vector<PointRecord>& points, DataRateMode mode, const std::string& channel, double snr) {
  for (const PointRecord& p : points)
    if (p.mode == mode && p.channel == channel && std::abs(p.snrDb - snr) < 1e-9 && atLevel(points, p)) return &p;
  return nullptr;
}

}  // namespace

std::string csvReport(const std::vector<PointRecord>& points) {
  std::ostringstream out;
  out << "mode,channel,snr_db,level_dbfs,bits,bit_errors,ber,ber_low95,ber_high95,messages,lost,never_synced,"
         "mean_seconds_to_sync,arrived_bits,arrived_bit_errors,caught_bits,caught_bit_errors\n";
  for (const PointRecord& p : points) {
    const Interval ci = wilson95(p.result.bitErrors, p.result.bits);
    out << modeParams(p.mode).code << ',' << p.channel << ',' << p.snrDb << ',' << p.levelDbfs << ',' << p.result.bits
        << ',' << p.result.bitErrors << ',' << format("%.3e", p.result.ber()) << ',' << format("%.3e", ci.low) << ','
        << format("%.3e", ci.high) << ',' << p.result.messages << ',' << p.result.lost << ',' << p.result.neverSynced << ','
        << format("%.2f", p.result.meanSecondsToSync()) << ',' << p.result.arrivedBits << ',' << p.result.arrivedErrors
        << ',' << p.result.caughtBits << ',' << p.result.caughtErrors << '\n';
  }
  return out.str();
}

std::string markdownReport(const std::vector<PointRecord>& points, const std::string& header) {
  std::ostringstream out;
  out << header << "\n\n";

  out << "### Reference rows\n\n"
      << "| Rate | Channel | SNR | Max BER | BER at that SNR | Met | SNR at max BER | Margin | " << kGoalMarginDb
      << " dB to spare |\n|---|---|---|---|---|---|---|---|---|\n";
  for (const ReferenceRow& row : referenceRows()) {
    const PointRecord* at = pointAt(points, row.mode, row.channel, row.snrDb);
    const std::vector<CurvePoint> curve = curveOf(points, row.mode, row.channel);
    // A row whose mode and channel were swept, but not at its exact SNR, still gets a line: "not
    // run", with a margin if the curve crosses the limit.
    if (!at && curve.empty()) continue;
    const std::optional<double> needed = snrAtBer(curve, row.maxBer);
    // "Met" compares the measured BER itself, not its interval: at 1e-05 and 300000 bits three
    // errors pass and four fail. For the margin, a row at 18 dB whose limit is reached at 15.5 dB
    // has +2.5 dB, enough for the goal of 2.
    out << "| " << modeParams(row.mode).name << " | " << row.channel << " | " << row.snrDb << " dB | "
        << format("%.0e", row.maxBer) << " | " << (at ? berText(at->result) : "not run") << " | "
        << (at ? (at->result.ber() <= row.maxBer ? "yes" : "**no**") : "?") << " | "
        << (needed ? format("%.1f dB", *needed) : "outside the sweep") << " | "
        << (needed ? format("%+.1f dB", row.snrDb - *needed) : "?") << " | "
        << (needed ? (row.snrDb - *needed >= kGoalMarginDb ? "yes" : "**no**") : "?") << " |\n";
  }

  out << "\n### All points\n\n"
      << "| Mode | Channel | SNR dB | Level dBFS | User bits | Bit errors | BER | 95 % interval | Lost / messages (no sync) "
         "| Lost per 1000 | BER of the messages that arrived | Time to sync s |\n"
      << "|---|---|---|---|---|---|---|---|---|---|---|---|\n";
  for (const PointRecord& p : points) {
    const Interval ci = wilson95(p.result.bitErrors, p.result.bits);
    out << "| " << modeParams(p.mode).name << " | " << p.channel << " | " << p.snrDb << " | " << p.levelDbfs << " | "
        << p.result.bits << " | " << p.result.bitErrors << " | " << berText(p.result) << " | " << format("%.1e", ci.low)
        << " .. " << format("%.1e", ci.high) << " | " << p.result.lost << " / " << p.result.messages << " ("
        << p.result.neverSynced << ") | " << format("%.1f", p.result.lostPerThousand()) << " | "
        << format("%.2e", p.result.arrivedBer()) << " | " << format("%.2f", p.result.meanSecondsToSync()) << " |\n";
  }
  return out.str();
}

std::string acquisitionReport(const std::vector<PointRecord>& points, const std::string& header) {
  std::ostringstream out;
  out << header << "\n\n### Caught against SNR\n\n"
      << "| Mode | Channel | SNR dB | Messages | Caught | Missed | Wrong mode | Wrong frame | Not caught per 1000 | "
         "95 % interval | Time to sync, median / 95 % s |\n|---|---|---|---|---|---|---|---|---|---|---|\n";
  std::map<std::pair<std::string, std::string>, std::vector<CurvePoint>> curves;
  for (const PointRecord& p : points) {
    const PointResult& r = p.result;
    const uint64_t notCaught = static_cast<uint64_t>(r.messages - r.caught);
    const Interval ci = wilson95(notCaught, static_cast<uint64_t>(r.messages));
    out << "| " << modeParams(p.mode).name << " | " << p.channel << " | " << p.snrDb << " | " << r.messages << " | "
        << r.caught << " | " << r.missed << " | " << r.wrongMode << " | " << r.wrongFrame << " | "
        << format("%.1f", r.messages ? 1000.0 * static_cast<double>(notCaught) / r.messages : 0.0) << " | "
        << format("%.1f", 1000.0 * ci.low) << " .. " << format("%.1f", 1000.0 * ci.high) << " | "
        << format("%.2f", quantile(r.syncSeconds, 0.5)) << " / " << format("%.2f", quantile(r.syncSeconds, 0.95)) << " |\n";
    curves[{modeParams(p.mode).name, p.channel}].push_back(
        {p.snrDb, r.messages ? static_cast<double>(notCaught) / r.messages : 1.0});
  }
  out << "\n### Where the messages are caught\n\n| Mode | Channel | 99 % caught at | 99.9 % caught at |\n|---|---|---|---|\n";
  for (const auto& [key, curve] : curves) {
    const std::optional<double> at99 = snrAtBer(curve, 1e-2), at999 = snrAtBer(curve, 1e-3);
    out << "| " << key.first << " | " << key.second << " | " << (at99 ? format("%.1f dB", *at99) : "outside the sweep")
        << " | " << (at999 ? format("%.1f dB", *at999) : "outside the sweep") << " |\n";
  }
  return out.str();
}

bool plotReport(const std::vector<PointRecord>& points, const std::string& dir) {
  std::map<std::string, std::vector<const PointRecord*>> curves;
  // The map sorts by name, so both loops below meet the curves in the same order, which ties a
  // block of data to its index in the script.
  for (const PointRecord& p : points) curves[std::string(modeParams(p.mode).code) + " " + p.channel].push_back(&p);

  const std::string data = dir + "/ber.dat";
  std::ofstream dat(data);
  for (const auto& [name, list] : curves) {
    dat << "# " << name << "\n";
    // Points without errors are left out, as zero has no place on a logarithmic axis.
    for (const PointRecord* p : list)
      if (p->result.bitErrors > 0) dat << p->snrDb << ' ' << p->result.ber() << '\n';
    // Two blank lines end a data set for gnuplot, which is how "index" finds it.
    dat << "\n\n";
  }
  dat.close();

  const std::string script = dir + "/ber.gp";
  std::ofstream gp(script);
  gp << "set terminal pngcairo size 1100,750\nset output '" << dir << "/ber.png'\n"
     << "set logscale y\nset format y '10^{%L}'\nset yrange [1e-6:1]\nset grid\n"
     << "set xlabel 'SNR in 3 kHz (dB)'\nset ylabel 'bit error rate'\nset key outside right\n"
     << "set title 'rqvel: BER against SNR (points with errors only)'\nplot ";
  int index = 0;
  for (const auto& [name, list] : curves) {
    gp << (index ? ", " : "") << "'" << data << "' index " << index << " with linespoints title '" << name << "'";
    ++index;
  }
  gp << "\n";
  // Both files are closed, and so flushed, before gnuplot opens them.
  gp.close();
  return std::system(("gnuplot '" + script + "' 2>/dev/null").c_str()) == 0;
}

}  // namespace rqvel::ber

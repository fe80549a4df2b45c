// The BER benchmark's report: reference rows marked met or not, margins, CSV columns.
#include <gtest/gtest.h>

#include <string>

#include "ber/ber_report.h"
#include "ber/reference_table.h"

namespace rqvel::ber {
namespace {

// Ten messages of equal length; a lost one counts all its bits as errors.
PointRecord point(DataRateMode mode, const char* channel, double snr, uint64_t bits, uint64_t errors, int lost = 0,
                  double levelDbfs = -20.0) {
  PointRecord p{mode, channel, snr, {}, levelDbfs};
  p.result.bits = bits;
  p.result.bitErrors = errors;
  p.result.messages = 10;
  p.result.lost = lost;
  p.result.arrivedBits = bits - lost * bits / 10;
  p.result.arrivedErrors = errors - lost * bits / 10;
  p.result.syncs = 10;
  p.result.syncSecondsTotal = 12.0;
  p.result.caughtBits = bits;
  p.result.caughtErrors = errors;
  return p;
}

std::string rowLine(const std::string& report, const std::string& start) {
  const size_t at = report.find(start);
  return at == std::string::npos ? "" : report.substr(at, report.find('\n', at) - at);
}

TEST(BerReport, ReferenceRowsShowMetAndMargin) {
  // 2400 BPS LONG on awgn (row: 10 dB, 1e-5): first error-free at 8 dB -> met, 2 dB spare.
  // 600 BPS LONG on poor (row: 7 dB, 1e-5): still 1e-3 at 7 dB, error-free at 11 dB -> not met.
  // The rows are judged at the sweep's first level: the weaker input's errors at 8 dB are listed
  // but do not move the crossing.
  const std::vector<PointRecord> points = {
      point(kMode2400Long, "awgn", 6.0, 300000, 300),
      point(kMode2400Long, "awgn", 8.0, 300000, 0),
      point(kMode2400Long, "awgn", 8.0, 300000, 30000, 1, -40.0),
      point(kMode2400Long, "awgn", 10.0, 300000, 0),
      point(kMode600Long, "poor", 7.0, 300000, 300),
      point(kMode600Long, "poor", 11.0, 300000, 0, 0),
  };
  const std::string md = markdownReport(points, "## test");
  const std::string awgn = rowLine(md, "| 2400 BPS LONG | awgn | 10 dB");
  EXPECT_NE(awgn.find("| yes | 8.0 dB | +2.0 dB | yes |"), std::string::npos) << awgn;
  const std::string poor = rowLine(md, "| 600 BPS LONG | poor | 7 dB");
  EXPECT_NE(poor.find("| 1.00e-03 | **no** | 11.0 dB | -4.0 dB | **no** |"), std::string::npos) << poor;
  EXPECT_EQ(rowLine(md, "| 75 BPS LONG"), "") << "rows the sweep did not touch are left out";
  EXPECT_NE(md.find("| 2400 BPS LONG | awgn | 8 | -20 | 300000 | 0 | 0 (< 1.3e-05)"), std::string::npos);
  EXPECT_NE(md.find("| 0 / 10 (0) | 0.0 | 0.00e+00 | 1.20 |"), std::string::npos)
      << "lost, messages, never synced, lost per 1000, BER of those that arrived, time to sync";
  EXPECT_NE(md.find("| 2400 BPS LONG | awgn | 8 | -40 | 300000 | 30000 | 1.00e-01"), std::string::npos);
  EXPECT_NE(md.find("| 1 / 10 (0) | 100.0 | 0.00e+00 | 1.20 |"), std::string::npos);
}

TEST(BerReport, CsvHasOneLinePerPoint) {
  const std::string csv = csvReport({point(kMode1200Long, "5ms5hz", 4.5, 1000, 110, 1)});
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "mode,channel,snr_db,level_dbfs,bits,bit_errors,ber,ber_low95,ber_high95,messages,lost,never_synced,"
            "mean_seconds_to_sync,arrived_bits,arrived_bit_errors,caught_bits,caught_bit_errors");
  EXPECT_NE(csv.find("\n1200L,5ms5hz,4.5,-20,1000,110,1.100e-01,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",10,1,0,1.20,900,10,1000,110\n"), std::string::npos) << csv;
}

}  // namespace
}  // namespace rqvel::ber

// The BER benchmark's outputs: a Markdown report, a CSV file and a gnuplot-drawn PNG.
#pragma once

#include <string>
#include <vector>

#include "ber/ber_link.h"

namespace rqvel::ber {

struct PointRecord {
  DataRateMode mode;
  std::string channel;
  double snrDb;
  PointResult result;
  double levelDbfs = -20.0;
};

std::string csvReport(const std::vector<PointRecord>& points);
// The measured points and, when the sweep covered them, the reference rows with their margins.
std::string markdownReport(const std::vector<PointRecord>& points, const std::string& header);
// The acquisition sweep: per point the messages caught, missed, taken for another mode or started
// on another frame and the time to sync; per mode and channel the SNR where 99 % and 99.9 % of
// the messages are caught.
std::string acquisitionReport(const std::vector<PointRecord>& points, const std::string& header);
// Writes DIR/ber.gp and runs gnuplot on it to draw DIR/ber.png; false when gnuplot failed.
bool plotReport(const std::vector<PointRecord>& points, const std::string& dir);

}  // namespace rqvel::ber

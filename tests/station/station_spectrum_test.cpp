// The station's waterfall rows come from the audio its receiver hears: on loopback audio the
// station's own transmission shows around the carrier the settings choose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "audio/spectrum_analyser.h"
#include "console/operator_console.h"
#include "console/recording_console.h"
#include "console/temp_station_dir.h"
#include "station/station.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;

// The power-weighted mean frequency of a row, and its strongest level.
double centroidHz(const SpectrumRow& row) {
  double sum = 0, weighted = 0;
  for (int k = 0; k < SpectrumRow::kBins; ++k) {
    const double power = std::pow(10.0, row.levelDb[k] / 10);
    sum += power;
    weighted += power * k * SpectrumRow::kBinHz;
  }
  return weighted / sum;
}

TEST(StationSpectrum, RowsShowTheTransmissionAroundTheChosenCarrier) {
  for (int carrier : {1500, 1800}) {
    SCOPED_TRACE(carrier);
    TempStationDir dir;
    StationSettings settings{};
    applySettingsDefaults(settings);
    settings.mmiCli = 0;
    settings.carrierHz = carrier;
    saveSettings(dir.path(), settings);
    RecordingConsole view;
    Station station(StationOptions{dir.path(), "loopback:fast,snr=30"}, view);
    station.start();
    station.console().onCommandEnter("THE WATERFALL SHOWS THIS MESSAGE");
    bool seen = false;
    uint64_t after = 0;
    for (int i = 0; i < 400 && !seen; ++i) {
      for (const SpectrumRow& row : station.spectrum().rowsAfter(after)) {
        after = row.sequence;
        // A row wholly within the transmission: strong, and centred on the carrier.
        const float peak = *std::max_element(row.levelDb.begin(), row.levelDb.end());
        if (peak > -40 && std::abs(centroidHz(row) - carrier) < 60) seen = true;
      }
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(seen);
    station.exit();
    station.destroy();
  }
}

}  // namespace
}  // namespace rqvel::test

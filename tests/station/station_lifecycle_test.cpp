// A station started and stopped over and over, with a transmission under way at some of the
// stops: every thread ends, the radio is released, the settings are saved. Run under
// ThreadSanitizer (scripts/test.sh --sanitize thread) it also checks the threads' hand-offs.
#include <gtest/gtest.h>

#include <thread>

#include "console/operator_console.h"
#include "console/recording_console.h"
#include "console/temp_station_dir.h"
#include "modem/modem_core.h"
#include "station/station.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;

TEST(StationLifecycle, TwentyStartsAndStopsSomeMidTransmission) {
  TempStationDir dir;
  StationSettings settings{};
  applySettingsDefaults(settings);
  settings.mmiCli = 0;
  settings.dataRateMode = 10;
  saveSettings(dir.path(), settings);
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    RecordingConsole view;
    Station station(StationOptions{dir.path(), "loopback:snr=20"}, view);
    station.start();
    if (run % 2 == 1) {
      station.console().onCommandEnter("RUN " + std::to_string(run));
      for (int i = 0; i < 100 && view.statusField(StatusFieldId::Status) != kStatusTransmit; ++i)
        std::this_thread::sleep_for(5ms);
      EXPECT_EQ(view.statusField(StatusFieldId::Status), kStatusTransmit);
    }
    if (run % 4 == 3) station.closeFromTitleBar();
    else station.exit();
    station.destroy();
    EXPECT_FALSE(station.audioRunning());
    EXPECT_FALSE(station.modem().isTransmitBusy());
  }
  StationSettings saved{};
  EXPECT_EQ(loadSettings(dir.path(), saved), SettingsLoadResult::Loaded);
  EXPECT_EQ(saved.dataRateMode, 10);
}

}  // namespace
}  // namespace rqvel::test

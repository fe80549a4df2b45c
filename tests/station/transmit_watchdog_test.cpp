// The transmit watchdog: the planned length of a transmission bounds how long it may hold the
// radio, and the watchdog fires only when that is exceeded.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "station/transmit_watchdog.h"
#include "support/tx_capture.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;

TEST(TransmitWatchdog, FiresOnlyWhenTheDeadlinePassesWhileArmed) {
  std::atomic<int> fired{0};
  std::chrono::milliseconds reported{0};
  TransmitWatchdog watchdog([&](std::chrono::milliseconds allowed) {
    reported = allowed;
    ++fired;
  });
  watchdog.arm(40ms);
  watchdog.disarm();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(fired.load(), 0);
  watchdog.arm(40ms);
  watchdog.arm(500ms);  // a new transmission replaces the deadline
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(fired.load(), 0);
  watchdog.arm(30ms);
  for (int i = 0; i < 100 && fired == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(fired.load(), 1);
  EXPECT_EQ(reported, 30ms);
}

TEST(TransmitWatchdog, PlannedStepsCoverEveryModesRealLengthWithoutMuchToSpare) {
  for (int mode = 0; mode <= 13; ++mode) {
    for (int length : {1, 300}) {
      TxCapture capture(mode);
      ASSERT_TRUE(capture.run(TxVariant::SyncEom, std::vector<uint8_t>(static_cast<size_t>(length), 0x55)));
      const int planned = capture.modem->transmitter().plannedSteps();
      EXPECT_GE(planned, capture.steps) << "mode " << mode << ", " << length << " bytes";
      EXPECT_LE(planned, capture.steps + 8) << "mode " << mode << ", " << length << " bytes";
    }
  }
}

}  // namespace
}  // namespace rqvel::test

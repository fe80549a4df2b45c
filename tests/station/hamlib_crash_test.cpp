// A station that dies while a Hamlib radio behind rigctld is keyed: the crash handler's PTT-off
// reaches the daemon, so the radio does not stay on the air.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

#include "radio/hamlib_rig.h"
#include "station/ptt_safety.h"
#include "support/rigctld_process.h"

namespace rqvel::test {
namespace {

// Keys the radio behind the daemon, with the crash release armed or not, and dies of SIGSEGV.
void dieKeyed(const RigctldProcess& daemon, bool armed) {
  HamlibSettings settings;
  settings.rigctld = daemon.endpoint();
  std::string error;
  auto rig = HamlibRig::open(settings, error);
  if (!rig || !rig->setPtt(true, error)) std::_Exit(3);
  ptt_safety::install();
  if (armed) ptt_safety::arm(-1, {}, rig->crashRelease());
  raise(SIGSEGV);
}

class HamlibCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kRigctld)) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
    ASSERT_TRUE(daemon.ready());
  }
  RigctldProcess daemon;
};

TEST_F(HamlibCrash, ASegfaultWhileKeyedThroughRigctldUnkeysTheRadio) {
  EXPECT_EXIT(dieKeyed(daemon, true), ::testing::KilledBySignal(SIGSEGV), "");
  // The daemon takes the line after the process is gone.
  std::string ptt;
  for (int i = 0; i < 50 && (ptt = daemon.ask("t")) != "0"; ++i) usleep(20000);
  EXPECT_EQ(ptt, "0");
}

TEST_F(HamlibCrash, WithoutTheReleaseTheRadioWouldStayKeyed) {
  // The fixture's own check: a process that dies keyed without the release leaves the daemon keyed.
  EXPECT_EXIT(dieKeyed(daemon, false), ::testing::KilledBySignal(SIGSEGV), "");
  usleep(200000);
  EXPECT_EQ(daemon.ask("t"), "1");
}

}  // namespace
}  // namespace rqvel::test

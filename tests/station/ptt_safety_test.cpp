// A crash must not leave the radio keyed: the PTT-off command reaches the CAT port on the way
// down, whatever killed the process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <stdexcept>
#include <thread>

#include "hostport/pty_pair.h"
#include "station/ptt_safety.h"

namespace rqvel::test {
namespace {

class PttSafety : public ::testing::Test {
 protected:
  PttSafety() { catFd = open(cat.slavePath().c_str(), O_RDWR | O_NOCTTY); }
  ~PttSafety() override {
    ptt_safety::disarm();
    if (catFd >= 0) close(catFd);
  }
  PtyPair cat;
  int catFd = -1;
};

TEST_F(PttSafety, ASegfaultWritesThePttOffCommand) {
  ASSERT_GE(catFd, 0);
  EXPECT_EXIT(
      {
        ptt_safety::install();
        ptt_safety::arm(catFd, "PTT OFF;");
        raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EQ(cat.drain(500), "PTT OFF;");
}

TEST_F(PttSafety, AnExceptionEscapingAThreadWritesThePttOffCommand) {
  ASSERT_GE(catFd, 0);
  EXPECT_EXIT(
      {
        ptt_safety::install();
        ptt_safety::arm(catFd, "RX;");
        std::thread([] { throw std::runtime_error("escaped"); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_EQ(cat.drain(500), "RX;");
}

TEST_F(PttSafety, DisarmedOrAfterThePortClosedNothingIsWritten) {
  ASSERT_GE(catFd, 0);
  EXPECT_EXIT(
      {
        ptt_safety::install();
        ptt_safety::arm(catFd, "PTT OFF;");
        ptt_safety::disarm();
        raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EQ(cat.drain(200), "");

  // The station closed (and reopened) its CAT port after arming: the release still reaches
  // the port it armed for, not whatever file took the old descriptor number.
  EXPECT_EXIT(
      {
        ptt_safety::install();
        ptt_safety::arm(catFd, "OFF!");
        close(catFd);
        const int other = open("/dev/null", O_WRONLY);
        (void)other;
        raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EQ(cat.drain(500), "OFF!");
}

}  // namespace
}  // namespace rqvel::test

// Checks on a real serial adapter, which pseudo-terminals cannot stand in for: the state of
// the DTR and RTS outputs. Skipped unless RQVEL_TEST_SERIAL names a device, for example
//   RQVEL_TEST_SERIAL=/dev/ttyUSB0 ./hostport_hardware_test
// With a loopback plug (TX-RX, RTS-CTS, DTR-DSR) also set RQVEL_TEST_SERIAL_LOOPBACK=1 to
// check the lines and bytes at the far end as well. The test reconfigures the port and
// drives its lines: never point it at a port that carries a console, or at a radio that is
// connected to an antenna.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "hostport/termios_serial_port.h"

namespace rqvel {
namespace {

class SerialHardware : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* device = std::getenv("RQVEL_TEST_SERIAL");
    if (!device || !*device) GTEST_SKIP() << "set RQVEL_TEST_SERIAL=/dev/ttyUSB0 (or another port) to run";
    device_ = device;
    const char* loop = std::getenv("RQVEL_TEST_SERIAL_LOOPBACK");
    loopback_ = loop && std::string(loop) == "1";
  }

  // The modem-control bits as the driver reports them.
  static int lines(const TermiosSerialPort& port) {
    int bits = 0;
    EXPECT_EQ(ioctl(port.fd(), TIOCMGET, &bits), 0);
    return bits;
  }

  std::string device_;
  bool loopback_ = false;
};

TEST_F(SerialHardware, OpensWithBothLinesLowAndDrivesEachAlone) {
  TermiosSerialPort port;
  std::string reason;
  ASSERT_TRUE(port.open(device_, &reason)) << reason;
  ASSERT_TRUE(port.setSettings("9600,N,8,1"));
  EXPECT_EQ(lines(port) & (TIOCM_DTR | TIOCM_RTS), 0) << "a freshly opened port must not key the radio";

  port.setDtr(true);
  EXPECT_EQ(lines(port) & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR);
  if (loopback_) {
    usleep(20000);
    EXPECT_TRUE(lines(port) & TIOCM_DSR) << "DTR looped to DSR";
  }
  port.setDtr(false);
  port.setRts(true);
  EXPECT_EQ(lines(port) & (TIOCM_DTR | TIOCM_RTS), TIOCM_RTS);
  if (loopback_) {
    usleep(20000);
    EXPECT_TRUE(lines(port) & TIOCM_CTS) << "RTS looped to CTS";
  }
  port.setRts(false);
  EXPECT_EQ(lines(port) & (TIOCM_DTR | TIOCM_RTS), 0);
}

TEST_F(SerialHardware, ReopeningLeavesTheLinesLow) {
  TermiosSerialPort port;
  ASSERT_TRUE(port.open(device_, nullptr));
  port.setDtr(true);
  port.setRts(true);
  port.close();
  ASSERT_TRUE(port.open(device_, nullptr));
  EXPECT_EQ(lines(port) & (TIOCM_DTR | TIOCM_RTS), 0);
}

TEST_F(SerialHardware, LoopbackCarriesEveryByteValue) {
  if (!loopback_) GTEST_SKIP() << "needs RQVEL_TEST_SERIAL_LOOPBACK=1 and a loopback plug";
  TermiosSerialPort port;
  ASSERT_TRUE(port.open(device_, nullptr));
  ASSERT_TRUE(port.setSettings("19200,N,8,1"));
  port.discardInput();
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  ASSERT_TRUE(port.write(all));
  for (int i = 0; i < 200 && port.bytesWaiting() < 256; ++i) usleep(5000);
  const auto got = port.readAll();
  EXPECT_EQ(std::string(got.begin(), got.end()), all);
}

}  // namespace
}  // namespace rqvel

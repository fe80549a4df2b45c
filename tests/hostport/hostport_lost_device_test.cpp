// A serial device that goes away under an open port (the far end of a pseudo-terminal closed,
// as a USB adapter unplugged): the port is closed with an event line, the station carries on,
// and the port comes back on its own once the device is there again.
#include <gtest/gtest.h>

#include "station_ports_fixture.h"

namespace rqvel::test {
namespace {

using std::chrono::milliseconds;

class LostDeviceTest : public StationPortsFixture {
 protected:
  int boxesShown() const { return static_cast<int>(console.boxes().size()); }
  std::string events() const { return console.paneText(PaneId::Event); }
  // The device is back, at a new pseudo-terminal the port numbers now map to.
  void plugBackIn(PtyPair& replacement) {
    dir.writeFile("PORTS.DAT", "5 " + replacement.slavePath() + "\n6 " + replacement.slavePath() + "\n");
  }
};

TEST_F(LostDeviceTest, DataPortClosedWithAnEventLineAndReopenedWhenTheDeviceIsBack) {
  StationPorts& p = makePorts();
  p.OpenDataPort();
  ASSERT_TRUE(p.isDataPortOpen());
  const std::string device = p.dataDevice();
  EXPECT_FALSE(p.watchPorts(milliseconds(0)));
  EXPECT_EQ(events().find("lost"), std::string::npos) << "a working port is left alone";

  dataPty.closeMaster();
  p.watchPorts(milliseconds(60000));
  EXPECT_FALSE(p.isDataPortOpen());
  EXPECT_FALSE(p.dataPortOpen());
  EXPECT_TRUE(p.dataPortLost());
  EXPECT_NE(events().find("Data Port " + device + " lost (the device hung up): port closed, trying to reopen it every 60 s"),
            std::string::npos)
      << events();
  EXPECT_FALSE(p.writeData("skipped while the port is down"));

  // Retried while the device is still missing: no box, no repeated line, still lost.
  const int boxes = boxesShown();
  p.watchPorts(milliseconds(0));
  p.watchPorts(milliseconds(0));
  EXPECT_EQ(boxesShown(), boxes);
  EXPECT_EQ(events().find("lost (", events().find("lost (") + 1), std::string::npos) << events();
  EXPECT_TRUE(p.dataPortLost());

  PtyPair replacement;
  plugBackIn(replacement);
  p.watchPorts(milliseconds(0));
  ASSERT_TRUE(p.isDataPortOpen());
  EXPECT_FALSE(p.dataPortLost());
  EXPECT_NE(events().find("Data Port " + replacement.slavePath() + " reopened"), std::string::npos) << events();
  EXPECT_TRUE(p.writeData("BACK"));
  EXPECT_EQ(replacement.drain(500), "BACK");
}

TEST_F(LostDeviceTest, LostCatPortClosesWithoutTheClosingCommandsAndComesBackThroughTheOpeningHook) {
  int opened = 0, closing = 0;
  StationPorts& p = makePorts();
  p.setCatPortHooks([&] { ++opened; }, [&] { ++closing; });
  p.OpenCatPort();
  ASSERT_TRUE(p.isCatPortOpen());
  ASSERT_EQ(opened, 1);

  catPty.closeMaster();
  EXPECT_FALSE(p.watchPorts(milliseconds(0))) << "the device is not back yet";
  EXPECT_TRUE(p.catPortLost());
  EXPECT_FALSE(p.isCatPortOpen());
  // Nothing can reach a device that is gone: SHUTDOWN.DAT and the radio's closing commands
  // are not run.
  EXPECT_EQ(closing, 0);
  EXPECT_NE(events().find("Radio CAT Port "), std::string::npos);

  PtyPair replacement;
  plugBackIn(replacement);
  bool catBack = false;
  for (int i = 0; i < 3 && !catBack; ++i) catBack = p.watchPorts(milliseconds(0));
  EXPECT_TRUE(catBack) << events();
  EXPECT_TRUE(p.isCatPortOpen());
  EXPECT_EQ(opened, 2) << "the radio is set up again as after start-up";
  EXPECT_TRUE(p.writeCat("FA;"));
  EXPECT_EQ(replacement.drain(500), "FA;");
}

TEST_F(LostDeviceTest, ClosingALostPortStopsTheRetries) {
  StationPorts& p = makePorts();
  p.OpenDataPort();
  dataPty.closeMaster();
  p.watchPorts(milliseconds(0));
  ASSERT_TRUE(p.dataPortLost());
  // The operator set DATA PORT to another device (or to 0): the old one is no longer wanted.
  p.CloseDataPort();
  EXPECT_FALSE(p.dataPortLost());
  PtyPair replacement;
  plugBackIn(replacement);
  p.watchPorts(milliseconds(0));
  EXPECT_FALSE(p.isDataPortOpen());
}

}  // namespace
}  // namespace rqvel::test

/*
 * Opens, uses and closes the CAT and data ports of StationPorts on pseudo-terminals. The fixture's
 * port objects record each call in a trace, and most tests compare that trace or the line levels,
 * because the order of calls decides whether a line rises at the wrong moment. Settings and
 * scripted failures must be in place before the port is opened, and makePorts() comes before any
 * use of cat or data. Operator boxes and event lines are read from the console.
 */
#include <gtest/gtest.h>

#include "hostport/station_ports_fixture.h"

namespace rqvel {
namespace {

using test::StationPortsFixture;

using CatPortTest = StationPortsFixture;

TEST_F(CatPortTest, OpensWithTheStoredSettingsAndBothLinesLow) {
  settings.catBaud = 4800;
  settings.catStopBits = 2;
  settings.catHandshake = 1;
  StationPorts& p = makePorts();
  p.OpenCatPort();
  ASSERT_TRUE(p.isCatPortOpen());
  EXPECT_TRUE(p.catPortOpen());
  // The whole trace is compared, so an extra, missing or reordered call fails. The stored 4800
  // baud and 2 stop bits show up in the settings text.
  EXPECT_EQ(cat->trace(), (PortTrace{"open " + catPty.slavePath(), "settings 4800,N,8,2", "handshake 1", "rts 0",
                                     "dtr 0"}));
  // The explicit length keeps the zero byte; from a plain literal the string would end after "A".
  EXPECT_TRUE(p.writeCat(std::string("A\0B", 3)));
  EXPECT_EQ(catPty.drain(), std::string("A\0B", 3));
  EXPECT_TRUE(console.boxes().empty());
}

TEST_F(CatPortTest, LinePowerHoldsTheLineThatDoesNotKey) {
  struct Case {
    int power;
    int dtrKeys;
    bool rts;
    bool dtr;
  };
  // With power on, the line that does not key is held high: DTR keys in {1, 1}, so RTS is up, and
  // {1, 0} is the reverse. With power off both stay low.
  const Case cases[] = {{0, 0, false, false}, {0, 1, false, false}, {1, 1, true, false}, {1, 0, false, true}};
  for (const Case& c : cases) {
    settings.catLinePower = c.power;
    settings.dtrRtsPtt = c.dtrKeys;
    // Clears the pointers to the previous round's ports before makePorts() supplies new ones.
    cat = data = nullptr;
    StationPorts& p = makePorts();
    p.OpenCatPort();
    EXPECT_EQ(cat->rts(), c.rts) << c.power << c.dtrKeys;
    EXPECT_EQ(cat->dtr(), c.dtr) << c.power << c.dtrKeys;
    // Nothing raised a line that the rule does not ask for, not even briefly.
    for (const auto& call : StationPortsFixture::lineCalls(cat->trace())) {
      if (call == "rts 1") {
        EXPECT_TRUE(c.rts);
      }
      if (call == "dtr 1") {
        EXPECT_TRUE(c.dtr);
      }
    }
  }
}

TEST_F(CatPortTest, ClosingRunsTheHookFirstAndNeverRaisesALine) {
  settings.catLinePower = 1;
  StationPorts& p = makePorts();
  std::vector<std::string> calls;
  // The hooks record whether the port is open when they run: the opening hook comes after the
  // open, the closing hook while the port can still be written to.
  p.setCatPortHooks([&] { calls.push_back("opened:" + std::to_string(p.isCatPortOpen())); },
                    [&] { calls.push_back("closing:" + std::to_string(p.isCatPortOpen())); });
  p.OpenCatPort();
  // Leaves only the calls made by closing in the trace.
  cat->clearTrace();
  p.CloseCatPort();
  EXPECT_EQ(calls, (std::vector<std::string>{"opened:1", "closing:1"}));
  EXPECT_EQ(cat->trace(), (PortTrace{"dtr 0", "rts 0", "close"}));
  EXPECT_FALSE(p.isCatPortOpen());
  EXPECT_FALSE(p.catPortOpen());

  // The closing hook runs even when the port was never open.
  p.CloseCatPort();
  EXPECT_EQ(calls.back(), "closing:0");
  // Still the three calls of the first close: the second one ran the hook but did not touch the
  // port.
  EXPECT_EQ(cat->trace().size(), 3u);
  EXPECT_FALSE(p.writeCat("x")) << "writes to a closed port are skipped";
}

TEST_F(CatPortTest, NumberOrBaudZeroLeavesThePortClosedWithoutMessage) {
  // Either zero is enough: the first pair has a valid baud rate without a port, the second a port
  // without a baud rate.
  for (auto [number, baud] : {std::pair{0, 9600}, std::pair{5, 0}}) {
    settings.catPort = number;
    settings.catBaud = baud;
    cat = data = nullptr;
    StationPorts& p = makePorts();
    bool opened = false;
    p.setCatPortHooks([&] { opened = true; }, nullptr);
    p.OpenCatPort();
    EXPECT_FALSE(p.isCatPortOpen());
    EXPECT_TRUE(cat->trace().empty());
    EXPECT_FALSE(opened);
  }
  // The console is shared by both rounds, so this covers them together.
  EXPECT_TRUE(console.boxes().empty());
}

TEST_F(CatPortTest, FailedOpenShowsTheBoxAddsTheReasonAndCarriesOn) {
  StationPorts& p = makePorts();
  // Set after makePorts(), which supplies the port object, and before the open that is to fail.
  cat->failOpenWith("/dev/ttyUSB0: Permission denied (is the user in the dialout group?)");
  bool opened = false;
  p.setCatPortHooks([&] { opened = true; }, nullptr);
  p.OpenCatPort();
  EXPECT_FALSE(p.isCatPortOpen());
  EXPECT_FALSE(opened);
  // The box carries only a fixed text; the system's reason goes to the event line. The size is
  // asserted first because the lines below index into the list.
  ASSERT_EQ(console.boxes().size(), 1u);
  EXPECT_EQ(console.boxes()[0].text, "Radio CAT Port Failed to Open");
  EXPECT_EQ(console.boxes()[0].caption, "Radio CAT Port");
  EXPECT_EQ(console.boxes()[0].kind, MessageBoxKind::Warning);
  ASSERT_EQ(console.eventMessages().size(), 1u);
  EXPECT_NE(console.eventMessages()[0].find("Permission denied (is the user in the dialout group?)"), std::string::npos);

  // The data port is independent of the failed CAT port.
  p.OpenDataPort();
  EXPECT_TRUE(p.isDataPortOpen());
}

TEST_F(CatPortTest, MissingDeviceReportsTheSystemReason) {
  // Points port 5 at a path that does not exist, so the failure comes from the real open and not
  // from a scripted one.
  dir.writeFile("PORTS.DAT", "5 " + (dir.path() / "ttyGONE").string() + "\n");
  StationPorts& p = makePorts();
  p.OpenCatPort();
  EXPECT_FALSE(p.isCatPortOpen());
  ASSERT_EQ(console.eventMessages().size(), 1u);
  EXPECT_NE(console.eventMessages()[0].find("ttyGONE: No such file or directory"), std::string::npos)
      << console.eventMessages()[0];
}

using DataPortTest = StationPortsFixture;

TEST_F(DataPortTest, OpensDiscardsAndDropsBothLines) {
  settings.dataPortRtsCts = 1;
  StationPorts& p = makePorts();
  p.OpenDataPort();
  ASSERT_TRUE(p.isDataPortOpen());
  // The input buffer is sized before the open. Both directions are discarded once the settings are
  // in force, so leftover bytes are not taken for new ones.
  EXPECT_EQ(data->trace(), (PortTrace{"inbuffer 32578", "open " + dataPty.slavePath(), "settings 19200,N,8,1", "handshake 2",
                                      "discard in", "discard out", "dtr 0", "rts 0"}));
  EXPECT_TRUE(p.writeData("reply"));
  EXPECT_EQ(dataPty.drain(), "reply");
}

TEST_F(DataPortTest, DtrFollowsTheTransmissionOnlyWhileOpen) {
  StationPorts& p = makePorts();
  p.setDataPortDtr(true);
  EXPECT_TRUE(data->trace().empty()) << "closed port: no line change";
  p.OpenDataPort();
  // Opening itself records "dtr 0"; without clearing, the comparison below would include it.
  data->clearTrace();
  p.setDataPortDtr(true);
  EXPECT_TRUE(data->dtr());
  p.setDataPortDtr(false);
  EXPECT_EQ(data->trace(), (PortTrace{"dtr 1", "dtr 0"}));
  p.CloseDataPort();
  EXPECT_FALSE(p.isDataPortOpen());
  EXPECT_FALSE(p.dataPortOpen());
}

TEST_F(DataPortTest, FailedOpenShowsItsBox) {
  StationPorts& p = makePorts();
  data->failOpenWith("/dev/ttyS5: Device or resource busy");
  p.OpenDataPort();
  EXPECT_FALSE(p.isDataPortOpen());
  ASSERT_EQ(console.boxes().size(), 1u);
  EXPECT_EQ(console.boxes()[0].text, "Data Port Failed to Open");
  EXPECT_EQ(console.boxes()[0].caption, "DataPort");
  // at(0) throws on an empty list, so a missing event line fails the test instead of reading past
  // the end.
  EXPECT_NE(console.eventMessages().at(0).find("Device or resource busy"), std::string::npos);
}

TEST_F(DataPortTest, NumberZeroKeepsThePortClosed) {
  settings.dataPort = 0;
  StationPorts& p = makePorts();
  p.OpenDataPort();
  EXPECT_FALSE(p.isDataPortOpen());
  // Not even the buffer size, the first call of an opening, is set.
  EXPECT_TRUE(data->trace().empty());
  EXPECT_TRUE(console.boxes().empty());
}

TEST_F(DataPortTest, ResolvedDevicesAreShownBesideTheNumbers) {
  StationPorts& p = makePorts();
  // The devices are known without opening either port.
  EXPECT_EQ(p.catDevice(), catPty.slavePath());
  EXPECT_EQ(p.dataDevice(), dataPty.slavePath());
}

}  // namespace
}  // namespace rqvel

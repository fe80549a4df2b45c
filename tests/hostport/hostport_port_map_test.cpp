/*
 * Checks two text rules against tables: a port number becomes a device path through PORTS.DAT or
 * else the matching ttyS name, and serial settings are written as baud, parity, data bits and stop
 * bits and parsed back.
 */
#include <gtest/gtest.h>

#include "console/temp_station_dir.h"
#include "hostport/port_map.h"
#include "hostport/port_settings_text.h"

namespace rqvel {
namespace {

TEST(PortMap, NumbersResolveThroughPortsDatOrToTtyS) {
  test::TempStationDir dir;
  EXPECT_EQ(resolvePortDevice(dir.path(), 1), "/dev/ttyS0") << "no PORTS.DAT";
  EXPECT_EQ(resolvePortDevice(dir.path(), 0), "") << "no port";
  // Written after the first lookups, so a remembered "no file" result would fail below. Blanks,
  // tabs and the CR around a path are dropped, but spaces inside it stay.
  dir.writeFile("PORTS.DAT",
                "# station serial ports\n"
                "3 /dev/ttyUSB0\n"
                "  12\t/dev/serial/by-id/usb-FTDI_FT232R-if00-port0  \r\n"
                "#5 /dev/commented\n"
                "7\n"
                "x9 /dev/bad\n"
                "20 /dev/Serial Port With Spaces\n"
                "3 /dev/second-mapping-ignored\n");
  struct Case {
    int number;
    const char* device;
  };
  // The first line for 3 wins. The lines "#5", "7" and "x9" map nothing, so those numbers fall
  // back to one less: 5 gives ttyS4.
  const Case cases[] = {
      {3, "/dev/ttyUSB0"},
      {12, "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
      {5, "/dev/ttyS4"},
      {7, "/dev/ttyS6"},
      {9, "/dev/ttyS8"},
      {20, "/dev/Serial Port With Spaces"},
      {255, "/dev/ttyS254"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolvePortDevice(dir.path(), c.number), c.device) << c.number;
}

TEST(PortSettingsText, FormatAndParse) {
  EXPECT_EQ(formatPortSettings(19200, 'N', 8, 1), "19200,N,8,1");
  EXPECT_EQ(formatPortSettings(9600, 'E', 7, 2), "9600,E,7,2");

  // A lower-case parity letter is accepted and comes back in upper case.
  const auto ok = parsePortSettings("240000,o,8,2");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->baud, 240000);
  EXPECT_EQ(ok->parity, 'O');
  EXPECT_EQ(ok->dataBits, 8);
  EXPECT_EQ(ok->stopBits, 2);

  // Each entry breaks the format in one way, such as a missing or extra field, or a value out of
  // range.
  for (const char* bad : {"", "9600", "9600,N,8", "0,N,8,1", "9600,X,8,1", "9600,N,9,1", "9600,N,8,3",
                          "9600,N,8,1,extra", "-1,N,8,1"}) {
    EXPECT_FALSE(parsePortSettings(bad)) << bad;
  }
}

}  // namespace
}  // namespace rqvel

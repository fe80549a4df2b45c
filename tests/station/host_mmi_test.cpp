// MMI lines from the host through the station's own wiring: they may name macro files only
// inside the station's MACRO folder.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/remote_station_folder.h"
#include "console/recording_console.h"
#include "console/temp_station_dir.h"
#include "hostport/pty_pair.h"
#include "station/station.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;

TEST(HostMmiLines, MayNotRunMacroFilesOutsideTheMacroFolder) {
  TempStationDir dir;
  TempStationDir elsewhere;
  PtyPair host;
  RecordingConsole console;
  // Each file shows a box of its own when it runs.
  elsewhere.writeFile("X.MAC", "RAN_ELSEWHERE\n");
  dir.writeFile("OUTSIDE.MAC", "RAN_OUTSIDE\n");
  dir.writeFile("MACRO/IN.MAC", "RAN_INSIDE\n");
  prepareRemoteStation(dir, host.slavePath());
  Station station(StationOptions(dir.path(), "loopback"), console);
  station.start();
  console.clear();

  // One command at a time: the host's MMI line is the rest of what arrived with the command.
  for (const std::string& name : {(elsewhere.path() / "X").string(), std::string("../OUTSIDE"), std::string("IN")}) {
    const std::size_t before = console.boxes().size();
    host.sendToStation("<<CMD:MMI CMD>>MACRO \"" + name + "\"\r\n");
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (console.boxes().size() == before && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
  }
  std::vector<std::string> boxes;
  for (const RecordedBox& box : console.boxes()) boxes.push_back(box.caption + "|" + box.text);
  station.exit();
  EXPECT_EQ(boxes, (std::vector<std::string>{"ERROR|MACRO Path Not Allowed", "ERROR|MACRO Path Not Allowed",
                                             "SYNTAX ERROR|RAN_INSIDE"}));
}

// Nobody may be at the window: a host line's error box must not hold the host's port.
TEST(HostMmiLines, AnErrorBoxDoesNotHoldTheHostsPort) {
  TempStationDir dir;
  PtyPair host;
  RecordingConsole console;
  prepareRemoteStation(dir, host.slavePath());
  Station station(StationOptions(dir.path(), "loopback"), console);
  station.start();
  console.holdBoxes(true);  // a modal box stays open until the test ends

  host.sendToStation("<<CMD:MMI CMD>>NOSUCHWORD\r\n");
  std::this_thread::sleep_for(400ms);
  host.sendToStation("<<CMD:VER?>>\r\n");
  std::string reply;
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (reply.find("<<CMD:VER?>>") == std::string::npos && std::chrono::steady_clock::now() < end)
    reply += host.drain(100);
  console.holdBoxes(false);
  station.exit();
  EXPECT_NE(reply.find("<<CMD:VER?>>v200b1000tb1001"), std::string::npos) << reply;
  bool shown = false;
  for (const RecordedBox& box : console.boxes()) shown = shown || (box.caption == "SYNTAX ERROR" && box.text == "NOSUCHWORD");
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace rqvel::test

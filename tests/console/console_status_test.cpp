#include <gtest/gtest.h>

#include <regex>

#include "console/recording_console.h"

namespace rqvel {
namespace {

TEST(ConsoleStatus, BufferingNeverOverwritesTransmit) {
  RecordingConsole console;
  console.showTransmitState(1);
  console.showBufferingStatus(1);
  EXPECT_EQ(console.statusField(StatusFieldId::Status), "TRANSMIT");
  console.showIdleStatus(1);
  EXPECT_EQ(console.statusField(StatusFieldId::Status), "TRANSMIT");
  console.showTransmitState(0);
  EXPECT_EQ(console.statusField(StatusFieldId::Status), "  IDLE  ");
}

TEST(ConsoleStatus, BufferingPhasesAndIdleRequests) {
  RecordingConsole console;
  console.showBufferingStatus(1);
  EXPECT_EQ(console.statusField(StatusFieldId::Status), " BUFFERING ->->");
  console.showBufferingStatus(2);
  EXPECT_EQ(console.statusField(StatusFieldId::Status), "BUFFERING > > ");
  console.showIdleStatus(0);
  EXPECT_EQ(console.statusField(StatusFieldId::Status), "BUFFERING > > ");
  console.showIdleStatus(1);
  EXPECT_EQ(console.statusField(StatusFieldId::Status), "  IDLE  ");
}

TEST(ConsoleStatus, OperationsBeforeTheWindowExistsDoNothing) {
  RecordingConsole console;
  console.setMainWindowExists(false);
  console.showBufferingStatus(1);
  console.appendEventLine("early\r\n");
  console.setPaneVisible(PaneId::Event, true);
  EXPECT_EQ(console.statusField(StatusFieldId::Status), "");
  EXPECT_EQ(console.paneText(PaneId::Event), "");
  EXPECT_EQ(console.paneVisible(PaneId::Event), -1);
}

TEST(ConsoleStatus, EventLinesCarryTheUtcStampAndAppend) {
  RecordingConsole console;
  console.appendEventLine("Message Killed by user.\r\n");
  console.appendEventLine("second\r\n");
  const std::regex line(R"([A-Z][a-z]{2}-\d{2}-\d{4} \d{2}:\d{2}:\d{2}: Message Killed by user\.\r\n)"
                        R"([A-Z][a-z]{2}-\d{2}-\d{4} \d{2}:\d{2}:\d{2}: second\r\n)");
  EXPECT_TRUE(std::regex_match(console.paneText(PaneId::Event), line)) << console.paneText(PaneId::Event);
  EXPECT_EQ(console.eventMessages(), (std::vector<std::string>{"Message Killed by user.\r\n", "second\r\n"}));
}

}  // namespace
}  // namespace rqvel

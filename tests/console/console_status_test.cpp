/*
 * Drives a RecordingConsole through sequences of status, pane and event calls and reads back what
 * would be on display. The order of calls is the point: a transmit state holds the status field
 * until it is switched off, and calls made while there is no main window leave no trace. Status
 * texts are compared with their padding spaces.
 */
#include <gtest/gtest.h>

#include <cctype>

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
  // Ending transmission sets the idle text itself; the buffering request made meanwhile is not
  // brought back.
  console.showTransmitState(0);
  EXPECT_EQ(console.statusField(StatusFieldId::Status), "  IDLE  ");
}

TEST(ConsoleStatus, BufferingPhasesAndIdleRequests) {
  RecordingConsole console;
  console.showBufferingStatus(1);
  EXPECT_EQ(console.statusField(StatusFieldId::Status), " BUFFERING ->->");
  console.showBufferingStatus(2);
  EXPECT_EQ(console.statusField(StatusFieldId::Status), "BUFFERING > > ");
  // An argument of 0 leaves the field alone; only the call with 1 replaces the buffering text.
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
  // The value stays -1 even though the call asked for a visible pane, so the request was dropped.
  EXPECT_EQ(console.paneVisible(PaneId::Event), -1);
}

// "Mmm-dd-yyyy hh:mm:ss" with an English month abbreviation.
bool isTimestamp(const std::string& s) {
  static const char* const kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (s.size() != 20) return false;
  const std::size_t month = std::string(kMonths).find(s.substr(0, 3));
  // A match must start on a multiple of 3: "ebM" is found at 4, across two months, and is refused.
  if (month == std::string::npos || month % 3 != 0) return false;
  const std::string shape = "Mmm-00-0000 00:00:00";
  // A '0' in the shape stands for a digit and other characters must match exactly. Ranges are not
  // checked, so day 39 would pass.
  for (std::size_t i = 3; i < shape.size(); ++i) {
    if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != shape[i]) return false;
  }
  return true;
}

TEST(ConsoleStatus, EventLinesCarryTheUtcStampAndAppend) {
  RecordingConsole console;
  console.appendEventLine("Message Killed by user.\r\n");
  console.appendEventLine("second\r\n");
  const std::string pane = console.paneText(PaneId::Event);
  const std::string first = "Message Killed by user.\r\n";
  // Each line has a 20-character stamp and ": ", 22 in all, before its text; 8 is the length of
  // "second\r\n".
  ASSERT_EQ(pane.size(), 22 + first.size() + 22 + 8);
  EXPECT_TRUE(isTimestamp(pane.substr(0, 20))) << pane;
  EXPECT_EQ(pane.substr(20, 2 + first.size()), ": " + first);
  EXPECT_TRUE(isTimestamp(pane.substr(22 + first.size(), 20))) << pane;
  // Messages are recorded without the stamp, so they can be compared without regard to the clock.
  EXPECT_EQ(console.eventMessages(), (std::vector<std::string>{first, "second\r\n"}));
}

}  // namespace
}  // namespace rqvel

#include <gtest/gtest.h>

#include <ctime>
#include <deque>

#include "common/log_entries.h"
#include "console/recording_console.h"
#include "console/temp_station_dir.h"
#include "common/traffic_log.h"

namespace rqvel {
namespace {

using test::TempStationDir;

// Entries are compared byte for byte, so the length of this line matters as much as its character.
const std::string kBanner(60, '=');

// timegm reads the fields as UTC, so the result does not depend on the machine's time zone. Years
// count from 1900 and months from 0: March 2026 becomes tm_year 126 and tm_mon 2.
std::time_t utc(int year, int month, int day, int hour, int minute, int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return timegm(&tm);
}

// Hands out the given times in order, one per clock reading.
WallClock sequence(std::deque<std::time_t> times) {
  // The queue sits behind a shared pointer, so copies of the returned clock draw from one list
  // instead of each starting again at the first time.
  auto shared = std::make_shared<std::deque<std::time_t>>(std::move(times));
  return [shared] {
    const std::time_t t = shared->front();
    // The last time is never removed, so further readings repeat it and front() stays valid. The
    // list must hold at least one time to begin with.
    if (shared->size() > 1) shared->pop_front();
    return t;
  };
}

StationSettings logSettings() {
  StationSettings s{};
  s.saveOnSend = 1;
  s.saveOnEom = 1;
  return s;
}

TEST(TrafficLog, PathAndBannerTime) {
  const std::time_t t = utc(2026, 3, 7, 14, 32, 59);
  // The file name is month, day, year without separators, so 7 March 2026 gives 03072026. The kind
  // picks both the folder and the extension.
  EXPECT_EQ(trafficLogPath(TrafficLogKind::Outgoing, "/st", t), std::filesystem::path("/st/owlog/03072026.ow"));
  EXPECT_EQ(trafficLogPath(TrafficLogKind::Received, "/st", t), std::filesystem::path("/st/dalog/03072026.da"));
  // The seconds are dropped, not rounded: 14:32:59 stays 14:32.
  EXPECT_EQ(logBannerTime(t), "Mar-07-2026 14:32 Greenwich Mean Time");
}

TEST(TrafficLog, TwoSendsOnOneDayAppendTwoEntriesToOneFile) {
  TempStationDir dir;
  std::filesystem::create_directory(dir.path() / "owlog");
  StationSettings settings = logSettings();
  RecordingConsole console;
  TrafficLog log(TrafficLogKind::Outgoing, dir.path(), settings, console,
                 sequence({utc(2026, 12, 15, 10, 0), utc(2026, 12, 15, 10, 1), utc(2026, 12, 15, 22, 5),
                           utc(2026, 12, 15, 22, 6)}));

  logSentMessage(log, 2, "600 BPS LONG", SentKind::Message, "Hello\r\nWorld");
  logSentMessage(log, 1, "2400 BPS SHORT", SentKind::File, "X", "/home/op/FILES/A.TXT");

  const std::string first =
      kBanner + "\r\nFILE OPENED Dec-15-2026 10:00 Greenwich Mean Time\r\n\r\n"
      "\r\nTransmitted using Mode: ASYNC_EOM\r\n\r\nTransmitted using: 600 BPS LONG\r\n"
      "\r\n\r\n***Sent Message Starts Here:\r\n\r\n"
      "Hello\r\nWorld"
      "\r\n\r\n***Sent Message Ends Here:\r\n\r\n" +
      kBanner + "\r\nFILE CLOSED Dec-15-2026 10:01 Greenwich Mean Time\r\n\r\n" + kBanner + "\r\n\r\n";
  const std::string second =
      kBanner + "\r\nFILE OPENED Dec-15-2026 22:05 Greenwich Mean Time\r\n\r\n"
      "\r\nTransmitted using Mode: SYNC_EOM\r\n\r\nTransmitted using: 2400 BPS SHORT\r\n"
      "\r\n\r\n***Sent File: /home/op/FILES/A.TXT"
      "\r\n\r\n***Sent File Contents As Message Starts Here:\r\n\r\n"
      "X"
      "\r\n\r\n***Sent File Contents As Message Ends Here:\r\n\r\n" +
      kBanner + "\r\nFILE CLOSED Dec-15-2026 22:06 Greenwich Mean Time\r\n\r\n" + kBanner + "\r\n\r\n";
  EXPECT_EQ(dir.readFile("owlog/12152026.ow"), first + second);
  // One line end throughout, as a text viewer expects: never CR CR LF, never a bare LF.
  const std::string file = dir.readFile("owlog/12152026.ow");
  EXPECT_EQ(file.find("\r\r"), std::string::npos);
  for (std::size_t at = file.find('\n'); at != std::string::npos; at = file.find('\n', at + 1))
    EXPECT_EQ(file[at - 1], '\r') << at;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "owlog"), {}), 1);
  EXPECT_TRUE(console.boxes().empty());
}

TEST(TrafficLog, ExactBytesOfOneReceivedEntry) {
  TempStationDir dir;
  std::filesystem::create_directory(dir.path() / "dalog");
  StationSettings settings = logSettings();
  RecordingConsole console;
  TrafficLog log(TrafficLogKind::Received, dir.path(), settings, console,
                 sequence({utc(2026, 1, 2, 3, 4), utc(2026, 1, 2, 3, 5)}));

  logReceivedMessage(log, 0, {"1200 BPS LONG", " 17", "  2.5 Hz"}, "line one\r\nline two\r");

  const std::string expected =
      "\r\n\r\n" + kBanner + "\r\nFILE OPENED Jan-02-2026 03:04 Greenwich Mean Time\r\n\r\n" + kBanner +
      "\r\nReceived using Mode: SYNC\r\n"
      "\r\nReceived at Data Rate: 1200 BPS LONG\r\n"
      "\r\nReceived Peak Preamble SNR:  17db\r\n"
      "\r\nReceived at Freq. Error:   2.5 Hz\r\n"
      "\r\n\r\n***Received Message Starts Here:\r\n\r\n"
      "line one\r\nline two\r"
      "\r\n\r\n***Received Message Ends Here:\r\n\r\n" +
      kBanner + "\r\nFILE CLOSED Jan-02-2026 03:05 Greenwich Mean Time\r\n\r\n" + kBanner + "\r\n\r\n";
  EXPECT_EQ(dir.readFile("dalog/01022026.da"), expected);
}

TEST(TrafficLog, ReceivedEntryWithoutCarrierOrFrequencyErrorSkipsTheDetails) {
  TempStationDir dir;
  std::filesystem::create_directory(dir.path() / "dalog");
  StationSettings settings = logSettings();
  RecordingConsole console;
  TrafficLog log(TrafficLogKind::Received, dir.path(), settings, console, sequence({utc(2026, 1, 2, 3, 4)}));
  logReceivedMessage(log, 2, {"NO DCD", "-100", ""}, "hi");
  const std::string body = dir.readFile("dalog/01022026.da");
  EXPECT_EQ(body.find("Received using"), std::string::npos);
  EXPECT_EQ(body.find("Freq. Error"), std::string::npos);
  EXPECT_NE(body.find("Starts Here:\r\n\r\nhi\r\n"), std::string::npos);

  logReceivedMessage(log, 2, {"NO DCD", "-100", ""}, "");
  EXPECT_EQ(dir.readFile("dalog/01022026.da"), body) << "an empty message is not logged";
}

struct MissingFolderCase {
  TrafficLogKind kind;
  const char* text;
  const char* caption;
};

TEST(TrafficLog, MissingFolderShowsItsMessageAndWritesNothing) {
  const MissingFolderCase cases[] = {
      {TrafficLogKind::Outgoing, "ERROR: owlog Subdirectory Missing! ", "Save On Send"},
      {TrafficLogKind::Received, "ERROR: dalog Subdirectory Missing! ", "Save On EOM"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, with neither owlog nor dalog in it.
    TempStationDir dir;
    StationSettings settings = logSettings();
    RecordingConsole console;
    TrafficLog log(c.kind, dir.path(), settings, console);
    // Only open() may complain. The write and close that follow must do nothing, which is why
    // exactly one box is expected after the three calls.
    log.open();
    EXPECT_FALSE(log.isOpen());
    log.write("text");
    log.close();
    ASSERT_EQ(console.boxes().size(), 1u);
    EXPECT_EQ(console.boxes()[0].text, c.text);
    EXPECT_EQ(console.boxes()[0].caption, c.caption);
    EXPECT_EQ(console.boxes()[0].kind, MessageBoxKind::Warning);
    // Also proves that the log did not create the missing folder itself.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

TEST(TrafficLog, FlagOffWritesNothingAndFlagDroppedMidEntryStillClosesTheFile) {
  TempStationDir dir;
  std::filesystem::create_directory(dir.path() / "owlog");
  // The log must follow later changes to this object, since the test switches the flag after the
  // log has been built.
  StationSettings settings{};
  RecordingConsole console;
  TrafficLog log(TrafficLogKind::Outgoing, dir.path(), settings, console, sequence({utc(2026, 5, 5, 5, 5)}));
  logSentMessage(log, 2, "600 BPS LONG", SentKind::Message, "ignored");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "owlog"));

  settings.saveOnSend = 1;
  log.open();
  log.write("kept");
  // From here the text is discarded, but close() must still release the file. The closing banner
  // counts as text, so it is missing too.
  settings.saveOnSend = 0;
  log.write("dropped");
  log.close();
  EXPECT_FALSE(log.isOpen());
  const std::string body = dir.readFile("owlog/05052026.ow");
  EXPECT_NE(body.find("kept"), std::string::npos);
  EXPECT_EQ(body.find("dropped"), std::string::npos);
  EXPECT_EQ(body.find("FILE CLOSED"), std::string::npos);
}

// The opening reading alone picks the file. The closing one, twenty seconds later and in the next
// year, shows up only in the banner.
TEST(TrafficLog, EntrySpanningMidnightStaysInTheFileOfItsOpeningDate) {
  TempStationDir dir;
  std::filesystem::create_directory(dir.path() / "owlog");
  StationSettings settings = logSettings();
  RecordingConsole console;
  TrafficLog log(TrafficLogKind::Outgoing, dir.path(), settings, console,
                 sequence({utc(2026, 12, 31, 23, 59, 50), utc(2027, 1, 1, 0, 0, 10)}));
  logSentMessage(log, 2, "600 BPS LONG", SentKind::Highlighted, "late");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "owlog/01012027.ow"));
  const std::string body = dir.readFile("owlog/12312026.ow");
  EXPECT_NE(body.find("FILE OPENED Dec-31-2026 23:59 Greenwich Mean Time"), std::string::npos);
  EXPECT_NE(body.find("FILE CLOSED Jan-01-2027 00:00 Greenwich Mean Time"), std::string::npos);
  EXPECT_NE(body.find("***Sent Highlighted Message Starts Here:"), std::string::npos);
}

TEST(TrafficLogView, OpensTodaysLogOrSaysThereIsNone) {
  TempStationDir dir;
  RecordingConsole console;
  const std::time_t today = utc(2026, 12, 15, 9, 0);
  viewTrafficLog(TrafficLogKind::Outgoing, dir.path(), console, today, std::chrono::milliseconds(0));
  ASSERT_EQ(console.boxes().size(), 1u);
  EXPECT_EQ(console.boxes()[0].text, "No .ow log file exists for today");
  EXPECT_EQ(console.boxes()[0].caption, "View .ow Log");
  EXPECT_TRUE(console.viewedFiles().empty());

  // writeFile also creates the dalog folder, which does not exist until now.
  dir.writeFile("dalog/12152026.da", "x");
  viewTrafficLog(TrafficLogKind::Received, dir.path(), console, today, std::chrono::milliseconds(0));
  ASSERT_EQ(console.viewedFiles().size(), 1u);
  EXPECT_EQ(console.viewedFiles()[0], dir.path() / "dalog/12152026.da");
  // Still the one box from the first call: a log that is found opens without a message.
  EXPECT_EQ(console.boxes().size(), 1u);

  // One day later the file of the 15th no longer matches, so the viewer reports none rather than
  // showing the latest one.
  viewTrafficLog(TrafficLogKind::Received, dir.path(), console, utc(2026, 12, 16, 9, 0), std::chrono::milliseconds(0));
  EXPECT_EQ(console.boxes().back().text, "No .da log file exists for today");
  EXPECT_EQ(console.boxes().back().caption, "View .da Log");
}

}  // namespace
}  // namespace rqvel

// The recorder fed block by block with a clock of its own: names, the hour's rotation to the
// sample, headers whole while a file grows, the hours kept, and a disk that fills up.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "audio/audio_recorder.h"
#include "audio/recording_names.h"
#include "audio/sound_file_reader.h"
#include "console/temp_station_dir.h"

namespace rqvel {
namespace {

namespace fs = std::filesystem;
using SystemClock = std::chrono::system_clock;

// 2027-01-03 and a time of day.
std::time_t utc(int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = 127;
  tm.tm_mon = 0;
  tm.tm_mday = 3;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return timegm(&tm);
}

long long framesIn(const fs::path& path) {
  SoundFileReader reader;
  std::string error;
  if (!reader.open(path.string(), ChannelSelect::Mix, error)) return -1;
  return reader.frames();
}

std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

class AudioRecorderTest : public ::testing::Test {
 protected:
  std::unique_ptr<AudioRecorder> recorder(std::time_t start, int hours = 24) {
    return std::make_unique<AudioRecorder>(
        RecorderOptions{dir.path(), hours},
        [this](const std::string& line) {
          std::lock_guard lock(mutex);
          lines.push_back(line);
        },
        [start] { return SystemClock::from_time_t(start); });
  }
  // Blocks whose samples count on from `first`, the played ones negated.
  void feed(AudioRecorder& r, int blocks) {
    std::vector<int16_t> heard(9600), played(9600);
    for (int b = 0; b < blocks; ++b) {
      for (int i = 0; i < 9600; ++i) {
        heard[i] = static_cast<int16_t>(next % 30000);
        played[i] = static_cast<int16_t>(-heard[i]);
        ++next;
      }
      r.audioBlock(heard.data(), played.data(), 9600);
    }
  }
  std::vector<std::string> eventLines() {
    std::lock_guard lock(mutex);
    return lines;
  }

  test::TempStationDir dir;
  std::mutex mutex;
  std::vector<std::string> lines;
  long long next = 0;
};

TEST(RecordingNames, NamesGiveTheUtcStartToTheMinuteOrTheSecond) {
  struct Case {
    RecordingKind kind;
    std::time_t start;
    const char* name;
  } cases[] = {
      {RecordingKind::Received, utc(14, 0, 0), "rx-20270103T1400Z.wav"},
      {RecordingKind::Transmitted, utc(14, 0, 0), "tx-20270103T1400Z.wav"},
      {RecordingKind::Received, utc(13, 37, 12), "rx-20270103T133712Z.wav"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recordingFileName(c.kind, c.start), c.name);
    const auto parsed = parseRecordingName(c.name);
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(parsed->kind, c.kind);
    EXPECT_EQ(parsed->start, c.start) << c.name;
  }
  for (const char* other : {"rx-20270103T1400.wav", "rx-2027013T1400Z.wav", "ry-20270103T1400Z.wav",
                            "rx-20271303T1400Z.wav", "rx-20270103T2500Z.wav", "rx-20270103T1400Z.wav.part", "notes.txt"})
    EXPECT_FALSE(parseRecordingName(other)) << other;
}

TEST(RecordSpec, AFolderAndTheHoursToKeep) {
  struct Case {
    const char* spec;
    const char* dir;
    int hours;
    const char* errorPart;
  } cases[] = {
      {"rec", "rec", 24, ""},
      {"/var/lib/rqvel/rec,hours=6", "/var/lib/rqvel/rec", 6, ""},
      {"odd,name,hours=2", "odd,name", 2, ""},
      {"rec,hours=0", nullptr, 0, "hours= takes a whole number"},
      {"rec,hours=1.5", nullptr, 0, "hours= takes a whole number"},
      {",hours=3", nullptr, 0, "needs the folder"},
      {"", nullptr, 0, "needs the folder"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto options = parseRecordSpec(c.spec, error);
    if (!c.dir) {
      EXPECT_FALSE(options) << c.spec;
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.spec << ": " << error;
      continue;
    }
    ASSERT_TRUE(options) << c.spec << ": " << error;
    EXPECT_EQ(options->dir, c.dir);
    EXPECT_EQ(options->hours, c.hours);
  }
}

// Started 1.5 blocks before 14:00: the first hour's files end on the sample where 14:00 starts,
// and what was heard and what was sent are cut at the same place.
TEST_F(AudioRecorderTest, TheHourEndsOnItsSampleAndTheNextFilesStartThere) {
  auto r = recorder(utc(13, 59, 59));
  r->audioStarted();
  feed(*r, 10);
  r->audioStopped();
  const fs::path rxFirst = dir.path() / "rx-20270103T135959Z.wav", rxHour = dir.path() / "rx-20270103T1400Z.wav";
  const fs::path txFirst = dir.path() / "tx-20270103T135959Z.wav", txHour = dir.path() / "tx-20270103T1400Z.wav";
  EXPECT_EQ(framesIn(rxFirst), 48000);
  EXPECT_EQ(framesIn(txFirst), 48000);
  EXPECT_EQ(framesIn(rxHour), 10 * 9600 - 48000);
  EXPECT_EQ(framesIn(txHour), 10 * 9600 - 48000);
  // The hour's first sample is the 48001st heard.
  SoundFileReader reader;
  std::string error;
  ASSERT_TRUE(reader.open(rxHour.string(), ChannelSelect::Mix, error)) << error;
  float first = 0;
  ASSERT_EQ(reader.read(&first, 1), 1);
  EXPECT_EQ(static_cast<int>(first * 32768.0f), 48000 % 30000);
  const auto events = eventLines();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "Recording to " + rxFirst.string() + " and tx-20270103T135959Z.wav, the last 24 hours kept\r\n");
}

TEST_F(AudioRecorderTest, AReaderFindsAWholeFileWhileItGrows) {
  auto r = recorder(utc(10, 0, 0));
  r->audioStarted();
  const fs::path rx = dir.path() / "rx-20270103T1000Z.wav";
  for (int blocks = 1; blocks <= 3; ++blocks) {
    feed(*r, 1);
    long long frames = -1;
    for (int i = 0; i < 200 && frames != blocks * 9600LL; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      frames = framesIn(rx);
    }
    EXPECT_EQ(frames, blocks * 9600LL) << "the header does not say what the file holds";
  }
  r->audioStopped();
}

// At each new hour the recordings that started more than the hours kept before it go; any
// other file stays.
TEST_F(AudioRecorderTest, RecordingsOlderThanTheHoursKeptGoWhenANewHourStarts) {
  const std::vector<std::string> before = {
      "rx-20270103T1159Z.wav", "tx-20270103T1159Z.wav",  // gone at the start: 13:59:59 - 2 h is later
      "rx-20270103T115959Z.wav",                         // kept at the start, gone at 14:00
      "rx-20270103T1300Z.wav", "tx-20270103T1300Z.wav",  // kept
      "notes.txt", "rx-old.wav",                         // not recordings
  };
  for (const std::string& name : before) dir.writeFile(name, "x");
  auto r = recorder(utc(13, 59, 59), 2);
  r->audioStarted();
  feed(*r, 1);
  for (int i = 0; i < 200 && fs::exists(dir.path() / "rx-20270103T1159Z.wav"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"rx-20270103T115959Z.wav", "rx-20270103T1300Z.wav",
                                                         "tx-20270103T1300Z.wav", "notes.txt", "rx-old.wav",
                                                         "rx-20270103T135959Z.wav", "tx-20270103T135959Z.wav"}));
  feed(*r, 5);
  r->audioStopped();
  EXPECT_EQ(filesIn(dir.path()),
            (std::set<std::string>{"rx-20270103T1300Z.wav", "tx-20270103T1300Z.wav", "notes.txt", "rx-old.wav",
                                   "rx-20270103T135959Z.wav", "tx-20270103T135959Z.wav", "rx-20270103T1400Z.wav",
                                   "tx-20270103T1400Z.wav"}));
}

// A file size limit stands in for a full disk: the write fails the same way, from the system.
TEST_F(AudioRecorderTest, AFullDiskStopsTheRecordingWithOneEventLine) {
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 100 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = recorder(utc(10, 0, 0));
  r->audioStarted();
  feed(*r, 20);
  r->audioStopped();
  feed(*r, 5);
  r->audioStarted();
  feed(*r, 5);
  r->audioStopped();
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_TRUE(r->failed());
  const auto events = eventLines();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].rfind("Recording stopped: " + (dir.path() / "rx-20270103T1000Z.wav").string() + ": ", 0), 0u)
      << events[1];
  EXPECT_NE(events[1].find("File too large; the station goes on without it\r\n"), std::string::npos) << events[1];
  const long long kept = framesIn(dir.path() / "rx-20270103T1000Z.wav");
  EXPECT_GT(kept, 0) << "what was written before stays readable";
  EXPECT_LE(kept * 2, 100 * 1024);
}

}  // namespace
}  // namespace rqvel

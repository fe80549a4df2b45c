// The shared medium of the stations on one ether, driven tick by tick from one test: who hears
// what, the pace in step, members that die or stop ticking, the file's life, and what may not be
// joined.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "audio/ether_medium.h"
#include "support/private_runtime_dir.h"

namespace rqvel::ether {
namespace {

namespace fs = std::filesystem;
using test::PrivateRuntimeDir;

std::vector<int16_t> block(int16_t value) { return std::vector<int16_t>(kTickSamples, value); }

// One tick of a member in step: waits until the others allow it (at most five seconds), then plays
// `value` and returns the first sample heard.
int32_t tick(EtherMedium& m, int16_t value, bool hearSelf = false) {
  const int64_t t = m.nextTick();
  for (int i = 0; i < 2500 && !m.othersAllow(t); ++i) m.waitForOthers(2'000'000);
  std::vector<int32_t> heard(kTickSamples);
  const std::vector<int16_t> played = block(value);
  m.exchange(t, played.data(), hearSelf, heard.data());
  return heard[kTickSamples / 2];
}

class EtherMediumTest : public ::testing::Test {
 protected:
  PrivateRuntimeDir runtime;
};

TEST_F(EtherMediumTest, MembersHearTheOthersSummedTwoTicksLaterButNotThemselves) {
  EtherMedium a, b, c;
  std::string error;
  ASSERT_TRUE(a.join("lab", kUnlimited, error)) << error;
  ASSERT_TRUE(b.join("lab", kUnlimited, error)) << error;
  ASSERT_TRUE(c.join("lab", kUnlimited, error)) << error;
  EXPECT_EQ(a.liveMembers(), 3);

  struct Round {
    int16_t aPlays, bPlays, cPlays;
    int32_t aHears, bHears, cHears;  // what was played two rounds before
  };
  const Round rounds[] = {
      {100, 1000, 0, 0, 0, 0},         {0, 1000, 0, 0, 0, 0},
      {0, 0, -7, 1000, 100, 1100},     // round 0: a and b at once, summed
      {0, 0, 0, 1000, 0, 1000},        // round 1: b alone, not heard by b itself
      {0, 0, 0, -7, -7, 0},
  };
  for (const Round& r : rounds) {
    EXPECT_EQ(tick(a, r.aPlays), r.aHears);
    EXPECT_EQ(tick(b, r.bPlays), r.bHears);
    EXPECT_EQ(tick(c, r.cPlays), r.cHears);
  }
}

TEST_F(EtherMediumTest, WithDuplexAMemberAlsoHearsItself) {
  EtherMedium a, b;
  std::string error;
  ASSERT_TRUE(a.join("duplex", kUnlimited, error)) << error;
  ASSERT_TRUE(b.join("duplex", kUnlimited, error)) << error;
  for (int16_t v : {300, 0}) {
    tick(a, v, true);
    tick(b, 20, true);
  }
  EXPECT_EQ(tick(a, 0, true), 320);
  EXPECT_EQ(tick(b, 0, true), 320);
}

TEST_F(EtherMediumTest, InStepNoMemberRunsMoreThanTheHearingLagAheadOfTheSlowest) {
  EtherMedium a, b;
  std::string error;
  ASSERT_TRUE(a.join("step", kUnlimited, error)) << error;
  ASSERT_TRUE(b.join("step", kUnlimited, error)) << error;
  for (int i = 0; i < kHearingLag; ++i) {
    ASSERT_TRUE(a.othersAllow(a.nextTick()));
    tick(a, 1);
  }
  EXPECT_FALSE(a.othersAllow(a.nextTick())) << "a would hear a tick b has not played yet";
  tick(b, 5);
  EXPECT_TRUE(a.othersAllow(a.nextTick()));
  EXPECT_EQ(tick(a, 1), 5);
  EXPECT_EQ(a.frontTick(), kHearingLag + 1);
}

// The member that died never leaves; the others find it gone and go on.
TEST_F(EtherMediumTest, AMemberKilledWhileOnTheEtherDoesNotStallTheOthers) {
  EtherMedium a;
  std::string error;
  ASSERT_TRUE(a.join("killed", kUnlimited, error)) << error;
  const pid_t child = fork();
  if (child == 0) {
    EtherMedium doomed;
    std::string why;
    if (doomed.join("killed", kUnlimited, why)) raise(SIGKILL);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child did not join";
  for (int i = 0; i < 10; ++i) tick(a, 1);
  EXPECT_EQ(a.frontTick(), 10);
  EXPECT_EQ(a.liveMembers(), 1);
  a.leave();
  EXPECT_FALSE(fs::exists(etherPath("killed"))) << "the last member out leaves nothing behind";
}

TEST_F(EtherMediumTest, AMemberThatStopsTickingIsDroppedAndRejoinsAtTheFront) {
  EtherMedium a, b;
  std::string error;
  ASSERT_TRUE(a.join("stale", kUnlimited, error)) << error;
  ASSERT_TRUE(b.join("stale", kUnlimited, error)) << error;
  for (int i = 0; i < kHearingLag; ++i) tick(a, 1);
  const auto start = std::chrono::steady_clock::now();
  tick(a, 1);  // waits for b until b is taken for stale
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::nanoseconds(kStaleNs) - std::chrono::milliseconds(100));
  EXPECT_LT(waited, std::chrono::nanoseconds(kStaleNs) + std::chrono::seconds(1));
  EXPECT_EQ(a.liveMembers(), 1);
  EXPECT_EQ(b.nextTick(), a.frontTick() + 1) << "b comes back at the ether's now";
  EXPECT_EQ(a.liveMembers(), 2);
}

TEST_F(EtherMediumTest, TheFileIsTheUsersOwnAndTheLastOneOutRemovesIt) {
  const fs::path path = etherPath("life");
  EXPECT_EQ(path.parent_path(), runtime.path());
  {
    EtherMedium a, b;
    std::string error;
    ASSERT_TRUE(a.join("life", kRealTime, error)) << error;
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    ASSERT_TRUE(b.join("life", kRealTime, error)) << error;
    a.leave();
    EXPECT_TRUE(fs::exists(path));
    const auto listed = listEthers();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "life");
    EXPECT_EQ(listed[0].members, 1);
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(listEthers().empty());
}

TEST_F(EtherMediumTest, AllMembersAgreeOnTheSpeedWhileAnyIsOn) {
  EtherMedium a, b;
  std::string error;
  ASSERT_TRUE(a.join("pace", kRealTime, error)) << error;
  EXPECT_FALSE(b.join("pace", 10.0, error));
  EXPECT_NE(error.find("ether \"pace\": the ether runs in real time, not at up to 10 times real time"), std::string::npos)
      << error;
  a.leave();
  EXPECT_TRUE(b.join("pace", 10.0, error)) << error;
  EXPECT_TRUE(b.inStep());
}

TEST_F(EtherMediumTest, AFileThatIsNotAPrivateEtherIsNotUsed) {
  struct Case {
    const char* what;
    mode_t mode;
    size_t size;
    const char* errorPart;
  } cases[] = {
      {"readable by others", 0644, 0, "is not this user's private file"},
      {"of another size", 0600, 100, "is not an ether of this program"},
  };
  for (const Case& c : cases) {
    const fs::path path = etherPath("odd");
    std::ofstream(path) << std::string(c.size, 'x');
    chmod(path.c_str(), c.mode);
    EtherMedium m;
    std::string error;
    EXPECT_FALSE(m.join("odd", kRealTime, error)) << c.what;
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.what << ": " << error;
    EXPECT_TRUE(fs::exists(path)) << c.what << ": someone else's file is left alone";
    fs::remove(path);
  }
}

// A creator that died between making the file and filling it in.
TEST_F(EtherMediumTest, AnEmptyFileLeftBehindIsReplaced) {
  const fs::path path = etherPath("half");
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  EtherMedium m;
  std::string error;
  EXPECT_TRUE(m.join("half", kRealTime, error)) << error;
  EXPECT_GT(fs::file_size(path), 0u);
}

TEST(EtherNames, OnlyPlainNamesNameAnEther) {
  for (const char* good : {"lab", "net-1", "a_b.c", "X9"}) EXPECT_EQ(nameError(good), "") << good;
  for (const char* bad : {"", ".hidden", "a/b", "../x", "sp ace", "semi;colon"})
    EXPECT_NE(nameError(bad), "") << bad;
}

TEST(EtherPlace, TheRuntimeDirectoryOnlyWhenItIsPrivate) {
  PrivateRuntimeDir runtime;
  EXPECT_EQ(etherPath("x"), runtime.path() / "rqvel-ether-x");
  chmod(runtime.path().c_str(), 0750);
  const fs::path fallback = etherPath("x");
  EXPECT_NE(fallback.parent_path(), runtime.path());
  EXPECT_EQ(fallback.filename(), "rqvel-ether-" + std::to_string(geteuid()) + "-x");
}

}  // namespace
}  // namespace rqvel::ether

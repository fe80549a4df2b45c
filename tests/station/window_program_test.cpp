// rqvel links no Qt and hands a run with a window over to the window program beside it, with
// the same arguments; without one it says which package brings it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "console/temp_station_dir.h"
#include "station/window_program.h"
#include "support/child_process.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;

std::string commandOutput(const std::string& command) {
  std::string text;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    ::pclose(pipe);
  }
  return text;
}

TEST(WindowProgram, TheStationProgramNeedsNoQt) {
  const std::string libraries = commandOutput(std::string("ldd ") + RQVEL_BIN);
  ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
  EXPECT_EQ(libraries.find("libQt"), std::string::npos) << libraries;
}

TEST(WindowProgram, LivesInLibexecBesideTheBinFolder) {
  EXPECT_EQ(windowProgramFor("/usr/bin/rqvel"), "/usr/libexec/rqvel/rqvel-window");
  EXPECT_EQ(windowProgramFor("/opt/rqvel/bin/rqvel"), "/opt/rqvel/libexec/rqvel/rqvel-window");
}

TEST(WindowProgram, WithoutItTheStationSaysWhichPackageBringsIt) {
  TempStationDir dir;
  const std::filesystem::path bin = dir.path() / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::copy_file(RQVEL_BIN, bin / "rqvel");
  ChildProcess alone({(bin / "rqvel").string(), "--station", dir.path().string(), "--audio", "loopback"});
  EXPECT_EQ(alone.wait(10s), 2);
  EXPECT_NE(alone.output().find("the window is not installed (no " + (dir.path() / "libexec/rqvel/rqvel-window").string() +
                                "; on Debian it is the rqvel-gui package)"),
            std::string::npos)
      << alone.output();
  EXPECT_NE(alone.output().find("rqvel --headless runs the station without one"), std::string::npos);
}

#ifdef RQVEL_WINDOW_BIN
// A terminal without a desktop (ssh, a console): the operator is told what to do instead of Qt
// aborting with a core dump and advice to reinstall.
TEST(WindowProgram, WithoutADisplayTheStationSaysHowToRunHeadless) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
  TempStationDir dir;
  ChildProcess station({RQVEL_BIN, "--station", dir.path().string(), "--audio", "loopback"});
  EXPECT_EQ(station.wait(10s), 2) << station.output();
  EXPECT_NE(station.output().find("rqvel: no display to show the window on"), std::string::npos) << station.output();
  EXPECT_NE(station.output().find("rqvel --headless"), std::string::npos) << station.output();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "VEL.DAT")) << "the station started";
}

// Qt's offscreen platform: the window runs without a display.
TEST(WindowProgram, TheStationBecomesTheWindowProgramWithTheSameArguments) {
  TempStationDir dir;
  const std::filesystem::path runtime = dir.path() / "runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  for (const char* script : {"CONFIG.DAT", "STARTUP.DAT", "SHUTDOWN.DAT"}) dir.writeFile(script, "# none\r\n");
  ChildProcess station({RQVEL_BIN, "--station", dir.path().string(), "--audio", "loopback"},
                       {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.string(),
                        "XDG_CONFIG_HOME=" + (dir.path() / "config").string()});
  ASSERT_TRUE(station.started());
  const std::string proc = "/proc/" + std::to_string(station.pid());
  std::error_code ec;
  std::filesystem::path exe;
  for (int i = 0; i < 100 && exe != std::filesystem::path(RQVEL_WINDOW_BIN); ++i) {
    std::this_thread::sleep_for(50ms);
    exe = std::filesystem::read_symlink(proc + "/exe", ec);
  }
  EXPECT_EQ(std::filesystem::weakly_canonical(exe), std::filesystem::weakly_canonical(RQVEL_WINDOW_BIN));
  std::ifstream cmdline(proc + "/cmdline");
  std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  EXPECT_NE(arguments.find(std::string("--station") + '\0' + dir.path().string() + '\0' + "--audio" + '\0' + "loopback"),
            std::string::npos);
  station.signal(SIGTERM);
  station.wait(10s);
}
#endif

}  // namespace
}  // namespace rqvel::test

// docs/HOST-PROTOCOL.md against the station: every command of the host command table is
// documented, and the example host program in docs/ works against a running station.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>

#include "console/temp_station_dir.h"
#include "hostport/remote_commands.h"
#include "support/child_process.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kDocs = std::filesystem::path(RQVEL_SOURCE_DIR) / "docs";

TEST(HostProtocolDoc, NamesEveryCommandOfTheTable) {
  std::ifstream file(kDocs / "HOST-PROTOCOL.md");
  ASSERT_TRUE(file) << kDocs / "HOST-PROTOCOL.md";
  std::stringstream text;
  text << file.rdbuf();
  for (const RemoteCommand& command : remoteCommandTable())
    EXPECT_NE(text.str().find("| `" + std::string(command.text) + "` |"), std::string::npos)
        << command.text << " has no row of its own in HOST-PROTOCOL.md";
}

TEST(HostProtocolDoc, TheExampleHostProgramRunsAgainstAStation) {
  const std::string python = RQVEL_PYTHON3;
  if (python.empty()) GTEST_SKIP() << "no python3";
  TempStationDir dir;
  ChildProcess station({RQVEL_BIN, "--headless", "--station", dir.path().string(), "--audio", "loopback",
                        "--host-tcp", "0"});
  ASSERT_TRUE(station.waitForOutput("TCP Host Port listening on 127.0.0.1:", 10s)) << station.output();
  station.waitForOutput("\n", 100ms);
  std::smatch port;
  const std::string out = station.output();
  ASSERT_TRUE(std::regex_search(out, port, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)")));
  ChildProcess host({python, (kDocs / "host_example.py").string(), "--port", port[1].str()});
  EXPECT_EQ(host.wait(60s), 0) << host.output() << station.output();
  EXPECT_NE(host.output().find("version: v200b1000tb1001"), std::string::npos) << host.output();
  EXPECT_NE(host.output().find("data rate: 2400S framing: SYNC_EOM"), std::string::npos) << host.output();
  EXPECT_NE(host.output().find("received: b'HELLO FROM A HOST PROGRAM\\r\\n'"), std::string::npos) << host.output();
  station.signal(SIGTERM);
  EXPECT_EQ(station.wait(10s), 0) << station.output();
}

}  // namespace
}  // namespace rqvel::test

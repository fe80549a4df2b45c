// docs/HOST-PROTOCOL.md against the station: every command of the host command table is
// documented, every query answers as its row shows, and the example host program in docs/ works
// against a running station.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

std::string readDoc() {
  std::ifstream file(kDocs / "HOST-PROTOCOL.md");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(HostProtocolDoc, NamesEveryCommandOfTheTable) {
  const std::string text = readDoc();
  ASSERT_FALSE(text.empty()) << kDocs / "HOST-PROTOCOL.md";
  for (const RemoteCommand& command : remoteCommandTable())
    EXPECT_NE(text.find("| `" + std::string(command.text) + "` |"), std::string::npos)
        << command.text << " has no row of its own in HOST-PROTOCOL.md";
}

// A headless station on loopback audio with its TCP host port on a free port.
struct TcpStation {
  TempStationDir dir;
  std::unique_ptr<ChildProcess> station;
  int port = 0;
  void start() {
    station = std::make_unique<ChildProcess>(std::vector<std::string>{
        RQVEL_BIN, "--headless", "--station", dir.path().string(), "--audio", "loopback", "--host-tcp", "0"});
    ASSERT_TRUE(station->waitForOutput("TCP Host Port listening on 127.0.0.1:", 10s)) << station->output();
    station->waitForOutput("\n", 100ms);
    std::smatch found;
    const std::string out = station->output();
    ASSERT_TRUE(std::regex_search(out, found, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)")));
    port = std::stoi(found[1]);
  }
};

// The reply to `command` up to its CR LF, as a host program on the TCP port reads it.
std::string askOnTcp(int port, const std::string& command) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      send(fd, command.data(), command.size(), 0) == static_cast<ssize_t>(command.size())) {
    pollfd pfd{fd, POLLIN, 0};
    while (reply.find("\r\n") == std::string::npos && poll(&pfd, 1, 3000) > 0) {
      char chunk[256];
      const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      reply.append(chunk, static_cast<size_t>(n));
    }
  }
  close(fd);
  return reply;
}

// Each query row of the command table gives the exact reply of a station with the defaults:
// a host author writes the parser from these.
TEST(HostProtocolDoc, EveryQueryAnswersAsItsRowShows) {
  const std::string doc = readDoc();
  const std::regex row("\\| `(<<CMD:[A-Z ]+\\?>>)` \\|[^|\\n]*\\| `(<<CMD:[^`]*)` CR LF");
  std::vector<std::pair<std::string, std::string>> queries;
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), row); it != std::sregex_iterator(); ++it)
    queries.emplace_back((*it)[1], (*it)[2]);
  ASSERT_GE(queries.size(), 10u) << "the command table's query rows were not found";
  TcpStation tcp;
  tcp.start();
  for (const auto& [command, shown] : queries) {
    EXPECT_EQ(shown.rfind(command, 0), 0u) << command << "'s row shows a reply of another command: " << shown;
    EXPECT_EQ(askOnTcp(tcp.port, command), shown + "\r\n") << command;
  }
  tcp.station->signal(SIGTERM);
  EXPECT_EQ(tcp.station->wait(10s), 0) << tcp.station->output();
}

TEST(HostProtocolDoc, TheExampleHostProgramRunsAgainstAStation) {
  const std::string python = RQVEL_PYTHON3;
  if (python.empty()) GTEST_SKIP() << "no python3";
  TcpStation tcp;
  tcp.start();
  ChildProcess host({python, (kDocs / "host_example.py").string(), "--port", std::to_string(tcp.port)});
  EXPECT_EQ(host.wait(60s), 0) << host.output() << tcp.station->output();
  EXPECT_NE(host.output().find("version: v200b1000tb1001"), std::string::npos) << host.output();
  EXPECT_NE(host.output().find("data rate: 2400S framing: SYNC_EOM"), std::string::npos) << host.output();
  EXPECT_NE(host.output().find("received: b'HELLO FROM A HOST PROGRAM\\r\\n'"), std::string::npos) << host.output();
  tcp.station->signal(SIGTERM);
  EXPECT_EQ(tcp.station->wait(10s), 0) << tcp.station->output();
}

}  // namespace
}  // namespace rqvel::test

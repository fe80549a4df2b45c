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

// A host program on the TCP port: one connection, a command, its reply up to its CR LF.
class TcpHost {
 public:
  explicit TcpHost(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~TcpHost() { close(fd_); }
  std::string ask(const std::string& command) {
    std::string reply;
    if (!connected_ || send(fd_, command.data(), command.size(), 0) != static_cast<ssize_t>(command.size())) return reply;
    pollfd pfd{fd_, POLLIN, 0};
    while (reply.find("\r\n") == std::string::npos && poll(&pfd, 1, 3000) > 0) {
      char byte;
      if (recv(fd_, &byte, 1, 0) != 1) break;
      reply += byte;
    }
    return reply;
  }

 private:
  int fd_;
  bool connected_ = false;
};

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
  TcpHost host(tcp.port);
  for (const auto& [command, shown] : queries) {
    EXPECT_EQ(shown.rfind(command, 0), 0u) << command << "'s row shows a reply of another command: " << shown;
    EXPECT_EQ(host.ask(command), shown + "\r\n") << command;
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

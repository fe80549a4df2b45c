// rqvel --headless --host-tcp as a host program meets it: the protocol on a socket, one
// program at a time, a message from a program that hung up still sent, and received traffic
// handed to the program connected at the time.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <regex>
#include <thread>

#include "common/station_settings.h"
#include "console/temp_station_dir.h"
#include "modem/modem_types.h"
#include "support/child_process.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;

int connectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A client whose own address is `from` (this machine's address on a network interface), so that
// the station sees a peer from beyond loopback.
int connectFrom(const std::string& from, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in to = local;
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// An IPv4 address of this machine that is not loopback; empty when it has none.
std::string networkAddress() {
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return {};
  std::string found;
  for (ifaddrs* a = all; a && found.empty(); a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP))
      continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    found = text;
  }
  freeifaddrs(all);
  return found;
}

void sendText(int fd, const std::string& text) { (void)!send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Reads until `enough` bytes came or the time is up.
std::string receive(int fd, std::size_t enough, std::chrono::milliseconds limit) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (got.size() < enough && std::chrono::steady_clock::now() < end) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 50) <= 0) continue;
    char chunk[4096];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  return got;
}

class HostTcpStation : public ::testing::Test {
 protected:
  HostTcpStation() {
    applySettingsDefaults(settings);
    settings.framingMode = SYNC_EOM;
    settings.dataRateMode = 10;  // 2400 BPS SHORT
  }
  std::unique_ptr<ChildProcess> start(std::vector<std::string> more = {"--host-tcp", "0"}) {
    saveSettings(dir.path(), settings);
    std::vector<std::string> argv{RQVEL_BIN, "--headless", "--station", dir.path().string(), "--audio",
                                  "loopback:channel=poor,snr=25,seed=3"};
    argv.insert(argv.end(), more.begin(), more.end());
    return std::make_unique<ChildProcess>(argv);
  }
  static int listeningPort(ChildProcess& station, const std::string& address = "127.0.0.1") {
    if (!station.waitForOutput("TCP Host Port listening on " + address + ":", 10s)) return -1;
    station.waitForOutput("\n", 100ms);
    std::smatch m;
    const std::string& out = station.output();
    if (!std::regex_search(out, m, std::regex("listening on " + std::regex_replace(address, std::regex("\\."), "\\.") +
                                              ":([0-9]+)")))
      return -1;
    return std::stoi(m[1]);
  }

  TempStationDir dir;
  StationSettings settings{};
};

TEST_F(HostTcpStation, ServesTheProtocolToOneProgramAndKeepsAMessageFromOneThatHungUp) {
  auto station = start();
  const int port = listeningPort(*station);
  ASSERT_GT(port, 0) << station->output();
  EXPECT_TRUE(station->waitForOutput("Remote Port Active: No errors on program start.", 5s));

  const int first = connectTo(port);
  ASSERT_GE(first, 0);
  sendText(first, "<<CMD:VER?>>\r\n");
  EXPECT_EQ(receive(first, 29, 3s), "<<CMD:VER?>>v200b1000tb1001\r\n");
  const int second = connectTo(port);
  EXPECT_EQ(receive(second, 100, 3s), "<<HOST PORT BUSY: ANOTHER HOST PROGRAM IS CONNECTED>>\r\n");
  close(second);

  // The first program hangs up right after its message; the station sends it all the same.
  const std::string message = "A MESSAGE FROM A PROGRAM THAT HUNG UP\r\n";
  sendText(first, message);
  close(first);
  ASSERT_TRUE(station->waitForOutput("Sending buffered message.", 5s)) << station->output();
  const int third = connectTo(port);
  ASSERT_GE(third, 0);
  // The station hears its own transmission on the loopback and hands it to whoever is connected.
  const std::string heard = receive(third, message.size(), 20s);
  EXPECT_EQ(heard.substr(0, message.size()), message) << station->output();
  sendText(third, "<<CMD:EXIT MDM>>");
  EXPECT_EQ(station->wait(10s), 0) << station->output();
  close(third);
}

TEST_F(HostTcpStation, Fs1052SaysForEveryHostMessageThatNothingIsTransmitted) {
  settings.framingMode = FS1052_BRD;
  auto station = start();
  const int port = listeningPort(*station);
  ASSERT_GT(port, 0) << station->output();
  const int host = connectTo(port);
  ASSERT_GE(host, 0);
  sendText(host, "FIRST HOST MESSAGE\r\n");
  ASSERT_TRUE(station->waitForOutput("FS1052_BRD: nothing is transmitted", 5s)) << station->output();
  sendText(host, "SECOND HOST MESSAGE\r\n");
  std::this_thread::sleep_for(1s);  // the host's pause ends the message, which is refused at once
  sendText(host, "<<CMD:EXIT MDM>>");
  EXPECT_EQ(station->wait(10s), 0) << station->output();
  close(host);
  const std::string& out = station->output();
  std::size_t said = 0;
  for (std::size_t at = out.find("FS1052_BRD: nothing is transmitted"); at != std::string::npos;
       at = out.find("FS1052_BRD: nothing is transmitted", at + 1))
    ++said;
  EXPECT_EQ(said, 2u) << out;
  EXPECT_EQ(out.find("Message Sent."), std::string::npos) << out;
}

TEST_F(HostTcpStation, RefusesTheTcpPortBesideAConfiguredDataPortAndABadEndpoint) {
  settings.dataPort = 3;
  saveSettings(dir.path(), settings);
  ChildProcess both({RQVEL_BIN, "--headless", "--station", dir.path().string(), "--audio", "loopback", "--host-tcp",
                     "0"});
  EXPECT_EQ(both.wait(10s), 2);
  EXPECT_NE(both.output().find("cannot both be active"), std::string::npos) << both.output();
  ChildProcess bad({RQVEL_BIN, "--headless", "--station", dir.path().string(), "--host-tcp", "localhost:http"});
  EXPECT_EQ(bad.wait(10s), 2);
  EXPECT_NE(bad.output().find("--host-tcp"), std::string::npos) << bad.output();
}

// Listening on every address without an allow-list: a warning, and only this machine's own
// programs are let in; a program from another address is closed with one event line.
TEST_F(HostTcpStation, BeyondLoopbackOnlyTheAllowListIsLetIn) {
  const std::string address = networkAddress();
  if (address.empty()) GTEST_SKIP() << "this machine has no network address besides loopback";
  auto station = start({"--host-tcp", "0.0.0.0:0"});
  const int port = listeningPort(*station, "0.0.0.0");
  ASSERT_GT(port, 0) << station->output();
  EXPECT_TRUE(station->waitForOutput("no --host-tcp-allow was given: only host programs on this machine", 5s))
      << station->output();
  const int stranger = connectFrom(address, port);
  ASSERT_GE(stranger, 0);
  EXPECT_EQ(receive(stranger, 100, 3s), "");  // closed, told nothing
  close(stranger);
  EXPECT_TRUE(station->waitForOutput("Host program from " + address + ":", 5s));
  EXPECT_TRUE(station->waitForOutput("refused: not on the allow-list (--host-tcp-allow not given)", 5s))
      << station->output();
  const int local = connectTo(port);
  sendText(local, "<<CMD:VER?>>\r\n");
  EXPECT_EQ(receive(local, 29, 3s), "<<CMD:VER?>>v200b1000tb1001\r\n");
  sendText(local, "<<CMD:EXIT MDM>>");
  EXPECT_EQ(station->wait(10s), 0) << station->output();
  close(local);
}

// A program on the allow-list is served, but may send only files inside the station folder.
TEST_F(HostTcpStation, AnAllowedProgramFromElsewhereSendsOnlyFilesOfTheStationFolder) {
  const std::string address = networkAddress();
  if (address.empty()) GTEST_SKIP() << "this machine has no network address besides loopback";
  dir.writeFile("FILES/ok.txt", "A FILE OF THE STATION\r\n");
  const std::string outside = (dir.path().parent_path() / "outside.txt").string();
  auto station = start({"--host-tcp", "0.0.0.0:0", "--host-tcp-allow", "198.51.100.0/24," + address + "/32"});
  const int port = listeningPort(*station, "0.0.0.0");
  ASSERT_GT(port, 0) << station->output();
  const int remote = connectFrom(address, port);
  ASSERT_GE(remote, 0);
  sendText(remote, "<<CMD:VER?>>\r\n");
  EXPECT_EQ(receive(remote, 29, 3s), "<<CMD:VER?>>v200b1000tb1001\r\n") << station->output();
  for (const std::string& path : {std::string("/etc/hostname"), std::string("FILES/../VEL.DAT"),
                                  std::string("../outside.txt"), outside}) {
    SCOPED_TRACE(path);
    sendText(remote, "<<CMD:SEND FILE>>" + path + "<>\r\n");
    const std::string reply = "<<CMD:ERROR: FILE NOT FOUND>>" + path + "\r\n";
    EXPECT_EQ(receive(remote, reply.size(), 3s), reply);
  }
  EXPECT_TRUE(station->waitForOutput("SEND FILE refused: a host program on another machine", 1s)) << station->output();
  sendText(remote, "<<CMD:SEND FILE>>FILES/ok.txt<>\r\n");
  EXPECT_TRUE(station->waitForOutput("Message Sent.", 15s)) << station->output();
  EXPECT_EQ(receive(remote, 1, 1s).find("ERROR"), std::string::npos);
  sendText(remote, "<<CMD:EXIT MDM>>");
  EXPECT_EQ(station->wait(10s), 0) << station->output();
  close(remote);
}

}  // namespace
}  // namespace rqvel::test

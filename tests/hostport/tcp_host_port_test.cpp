// The TCP host port as a host program sees it: one connection at a time, bytes kept when a
// client goes away, nothing lost when the station reads slowly.
#include "hostport/tcp_host_port.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;

// A host program's end of the connection.
class Client {
 public:
  // The kernel can complete a connection before the port has accepted it, so connected() alone
  // does not mean the client is being served. Tests that depend on that wait for clientConnected()
  // as well.
  explicit Client(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~Client() { close(); }
  bool connected() const { return connected_; }
  // MSG_NOSIGNAL turns a send to a closed connection into an ignored error; otherwise SIGPIPE
  // would end the test program.
  void send(const std::string& bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // What arrives until the connection has been quiet for quietMs (or closed).
  std::string receive(int firstMs = 1000, int quietMs = 50) {
    std::string out;
    for (int timeout = firstMs;; timeout = quietMs) {
      pollfd pfd{fd_, POLLIN, 0};
      if (poll(&pfd, 1, timeout) <= 0) break;
      char chunk[4096];
      const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
      // Zero is an orderly close and a negative result an error; both count as closed by the peer,
      // while a poll timeout leaves the flag alone.
      if (got <= 0) {
        closedByPeer_ = true;
        break;
      }
      out.append(chunk, static_cast<size_t>(got));
    }
    return out;
  }
  bool closedByPeer() const { return closedByPeer_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closedByPeer_ = false;
};

class TcpHostPortTest : public ::testing::Test {
 protected:
  TcpHostPortTest()
      : port([this](const std::string& line) {
          // A test may hold the port's thread in its next event line, as a slow console would.
          if (holdNextLine.exchange(false)) heldUntil.wait();
          std::lock_guard lock(mutex);
          events.push_back(line);
        }) {}

  // Port 0 lets the system pick a free port, which boundPort() then reports, so tests do not
  // collide over a fixed number. A failed ASSERT leaves only this helper and not the calling test.
  void open(std::size_t capacity = 32578) {
    port.setInBufferSize(capacity);
    std::string reason;
    ASSERT_TRUE(port.open("127.0.0.1:0", &reason)) << reason;
    ASSERT_GT(port.boundPort(), 0);
  }
  // Waits up to about 3 seconds (300 times 10 ms). The condition is evaluated once more for the
  // return value, even after it has held, so it must stand being called again.
  bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i) std::this_thread::sleep_for(10ms);
    return done();
  }
  // The condition has a side effect: each call moves the waiting bytes into got. Because waitFor()
  // calls it again after success, the result can be longer than n; after a timeout it is shorter.
  std::string readFor(std::size_t n) {
    std::string got;
    waitFor([&] {
      const std::vector<uint8_t> more = port.readAll();
      got.append(more.begin(), more.end());
      return got.size() >= n;
    });
    return got;
  }
  std::vector<std::string> eventLines() {
    std::lock_guard lock(mutex);
    return events;
  }

  std::mutex mutex;
  std::vector<std::string> events;
  std::atomic<bool> holdNextLine{false};
  std::shared_future<void> heldUntil;
  // Declared last, so it is destroyed first, while the mutex and the list its callback uses still
  // exist.
  TcpHostPort port;
};

TEST(HostEndpoint, ParsesPortAddressAndBracketedIpv6AndRefusesTheRest) {
  struct Case {
    std::string text;
    std::string address;  // empty: refused
    int port;
  };
  // A bare number gets the loopback address, and port 0 is valid. An IPv6 address needs brackets
  // because "::1:4000" does not show where the address ends, and 65536 is one above the highest
  // port.
  for (const Case& c : {Case{"4000", "127.0.0.1", 4000}, Case{"0.0.0.0:4001", "0.0.0.0", 4001},
                        Case{"[::1]:4002", "::1", 4002}, Case{"localhost:0", "localhost", 0},
                        Case{"", "", 0}, Case{"port", "", 0}, Case{"127.0.0.1:", "", 0}, Case{":4000", "", 0},
                        Case{"::1:4000", "", 0}, Case{"65536", "", 0}, Case{"-1", "", 0}}) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto endpoint = parseHostEndpoint(c.text, &error);
    if (c.address.empty()) {
      EXPECT_FALSE(endpoint);
      EXPECT_FALSE(error.empty());
      continue;
    }
    ASSERT_TRUE(endpoint) << error;
    EXPECT_EQ(endpoint->address, c.address);
    EXPECT_EQ(endpoint->port, c.port);
  }
}

TEST_F(TcpHostPortTest, ServesOneClientAndTurnsASecondAwayWithOneLine) {
  open();
  Client first(port.boundPort());
  ASSERT_TRUE(first.connected());
  // The first client must hold the port before the second connects, or it would not be certain
  // which of them is turned away.
  ASSERT_TRUE(waitFor([&] { return port.clientConnected(); }));
  Client second(port.boundPort());
  EXPECT_EQ(second.receive(), kHostBusyLine);
  // receive() keeps polling after the busy line, which is how it gets to see the close that
  // follows.
  EXPECT_TRUE(second.closedByPeer());

  first.send("<<CMD:VER?>>\r\n");
  EXPECT_EQ(readFor(14), "<<CMD:VER?>>\r\n");
  EXPECT_TRUE(port.write("REPLY\r\n"));
  EXPECT_EQ(first.receive(), "REPLY\r\n");
  const auto lines = eventLines();
  // One line for the connection and one for the refusal; the first client is still connected, so
  // there is no disconnect line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("Host program connected from 127.0.0.1:", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].find("refused: another host program is connected\r\n") != std::string::npos, true) << lines[1];
}

TEST_F(TcpHostPortTest, BytesOfAClientThatWentAwayStayForTheStationAndTheNextClientIsServed) {
  open();
  {
    Client leaving(port.boundPort());
    leaving.send("HALF A MESS");
  }
  // Waiting for both the connect and the disconnect line makes sure the client is gone before its
  // bytes are read.
  ASSERT_TRUE(waitFor([&] { return eventLines().size() == 2; }));
  EXPECT_EQ(eventLines()[1], "Host program disconnected\r\n");
  EXPECT_EQ(readFor(11), "HALF A MESS");
  EXPECT_FALSE(port.write("NOBODY LISTENS"));
  Client next(port.boundPort());
  ASSERT_TRUE(waitFor([&] { return port.clientConnected(); }));
  next.send("AGE");
  // Getting exactly "AGE" shows that nothing of the first client's 11 bytes is delivered twice.
  EXPECT_EQ(readFor(3), "AGE");
}

// A program that hangs up and one that connects right behind it can reach the port in one
// wake-up: the hang-up is taken first, so the newcomer is served instead of turned away as busy
// (a host program run twice in a row met "HOST PORT BUSY").
TEST_F(TcpHostPortTest, AProgramConnectingRightAfterTheLastHungUpIsServed) {
  open();
  std::promise<void> release;
  heldUntil = release.get_future().share();
  holdNextLine = true;
  auto first = std::make_unique<Client>(port.boundPort());
  ASSERT_TRUE(waitFor([&] { return port.clientConnected(); }));
  first.reset();
  Client second(port.boundPort());
  ASSERT_TRUE(second.connected());
  release.set_value();
  EXPECT_EQ(second.receive(300), "");
  EXPECT_FALSE(second.closedByPeer());
  ASSERT_TRUE(waitFor([&] { return eventLines().size() == 3; }));
  const auto lines = eventLines();
  EXPECT_EQ(lines[1], "Host program disconnected\r\n");
  EXPECT_EQ(lines[2].rfind("Host program connected from 127.0.0.1:", 0), 0u) << lines[2];
  second.send("<<CMD:VER?>>");
  EXPECT_EQ(readFor(12), "<<CMD:VER?>>");
}

// While the station does not read, its buffer fills and TCP holds the sender off.
TEST_F(TcpHostPortTest, ASlowReaderLosesNothing) {
  open(1000);
  Client host(port.boundPort());
  std::string sent;
  // Counting up ("0,1,2,...") gives text that does not repeat in a cycle, so a lost or swapped
  // stretch shows in the comparison.
  for (int i = 0; sent.size() < 50000; ++i) sent += std::to_string(i) + ",";
  // send() blocks once the socket buffers are full, so it runs beside the reading and not before
  // it.
  std::thread sender([&] { host.send(sent); });
  std::this_thread::sleep_for(100ms);
  EXPECT_LE(port.bytesWaiting(), 1000);
  const std::string got = readFor(sent.size());
  sender.join();
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
}

TEST_F(TcpHostPortTest, AnAddressInUseIsRefusedWithTheReason) {
  open();
  TcpHostPort other;
  std::string reason;
  // The fixture's port is still listening on this number, so the second bind must fail and hand
  // back the system's text.
  EXPECT_FALSE(other.open("127.0.0.1:" + std::to_string(port.boundPort()), &reason));
  EXPECT_NE(reason.find("in use"), std::string::npos) << reason;
}

// A far machine in a network namespace of its own, joined to this one by a veth pair: its link
// can be taken down, so that it vanishes without a word as a machine that lost power does.
class FarMachine {
 public:
  FarMachine() {
    const int id = getpid() % 16000;
    name_ = "rqvkeep" + std::to_string(id);
    near_ = "rqvk" + std::to_string(id) + "a";
    far_ = "rqvk" + std::to_string(id) + "b";
    const std::string net = "10.213." + std::to_string(id / 64) + ".";
    nearAddress_ = net + std::to_string(id % 64 * 4 + 1);
    farAddress_ = net + std::to_string(id % 64 * 4 + 2);
    ready_ = getuid() == 0 && run("ip netns add " + name_) && run("ip link add " + near_ + " type veth peer name " + far_) &&
             run("ip link set " + far_ + " netns " + name_) && run("ip addr add " + nearAddress_ + "/30 dev " + near_) &&
             run("ip link set " + near_ + " up") && run("ip -n " + name_ + " addr add " + farAddress_ + "/30 dev " + far_) &&
             run("ip -n " + name_ + " link set " + far_ + " up");
  }
  ~FarMachine() {
    run("ip link del " + near_);
    run("ip netns del " + name_);
  }
  bool ready() const { return ready_; }
  const std::string& nearAddress() const { return nearAddress_; }
  const std::string& farAddress() const { return farAddress_; }

  // A connection made from the far machine (the socket lives there, wherever it is used).
  int connectTo(const std::string& address, int port) const {
    return std::async(std::launch::async, [&] {
      const int ns = open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
      if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) return -1;
      ::close(ns);
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET, address.c_str(), &to.sin_addr);
      if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
      }
      return fd;
    }).get();
  }
  void vanish() const { run("ip -n " + name_ + " link set " + far_ + " down"); }
  void comeBack() const { run("ip -n " + name_ + " link set " + far_ + " up"); }

 private:
  static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

  std::string name_, near_, far_, nearAddress_, farAddress_;
  bool ready_ = false;
};

// A host program whose machine vanished frees the port once keepalive has given up on it (here
// within a few seconds; the station's own timings give up within 40 s), and the next is served.
TEST(TcpHostPortKeepalive, AVanishedPeerFreesThePort) {
  FarMachine far;
  if (!far.ready()) GTEST_SKIP() << "needs root and ip(8) for a network namespace";
  std::mutex mutex;
  std::vector<std::string> events;
  TcpHostPort port(
      [&](const std::string& line) {
        std::lock_guard lock(mutex);
        events.push_back(line);
      },
      *HostAllowList::parse(far.farAddress()), TcpKeepalive{.idleSeconds = 1, .intervalSeconds = 1, .probes = 2});
  std::string reason;
  ASSERT_TRUE(port.open(far.nearAddress() + ":0", &reason)) << reason;
  const int first = far.connectTo(far.nearAddress(), port.boundPort());
  ASSERT_GE(first, 0);
  const auto waitFor = [](const std::function<bool()>& done) {
    for (int i = 0; i < 1500 && !done(); ++i) std::this_thread::sleep_for(10ms);
    return done();
  };
  ASSERT_TRUE(waitFor([&] { return port.clientConnected(); }));
  EXPECT_TRUE(port.clientIsRemote());
  far.vanish();
  // The line is told once the port has let go of the peer.
  EXPECT_TRUE(waitFor([&] {
    std::lock_guard lock(mutex);
    return events.back() == "Host program connection lost (Connection timed out)\r\n";
  })) << "the vanished peer still holds the port";
  EXPECT_FALSE(port.clientConnected());
  far.comeBack();
  const int next = far.connectTo(far.nearAddress(), port.boundPort());
  ASSERT_GE(next, 0);
  EXPECT_TRUE(waitFor([&] { return port.clientConnected(); }));
  ::close(first);
  ::close(next);
}

}  // namespace
}  // namespace rqvel::test

// Received data for a host that has stopped reading (a pseudo-terminal held with flow control,
// a TCP host program that pauses): the receive thread hands each byte over and goes on at
// once; what waits for the host is bounded, and a loss is told once, with its size.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <future>

#include "hostport/bytestream/bit_reverse.h"
#include "hostport/received_data_delivery.h"
#include "hostport/station_ports_fixture.h"
#include "hostport/tcp_host_port.h"
#include "modem/modem_core.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;

// Synchronous bytes reach the host in groups of 21.
constexpr std::size_t kGroup = 21;

// Digits and commas, a whole number of groups: no fragment of the end-of-message pattern.
std::string text(std::size_t size) {
  std::string out;
  for (int i = 0; out.size() < size; ++i) out += std::to_string(i) + ",";
  out.resize(size / kGroup * kGroup);
  return out;
}

class HostNotReading : public StationPortsFixture {
 protected:
  HostNotReading() {
    applySettingsDefaults(settings);
    settings.catPort = 0;
    settings.dataPort = 6;
    settings.dataBaud = 115200;
    settings.framingMode = SYNC_NOE;
  }
  ~HostNotReading() override { dataPty.holdOutput(false); }

  void makeDelivery() {
    ports->OpenDataPort();
    delivery = std::make_unique<ReceivedDataDelivery>(settings, console, modem, *ports, dir.path());
    delivery->setFramingMode(SYNC_NOE);
  }
  // Feeds the bytes as the receiver hands them out, on a thread of its own as the receive thread
  // is; true when every byte was taken within the time (the host takes nothing meanwhile).
  bool receive(const std::string& bytes) {
    auto fed = std::async(std::launch::async, [&] {
      for (unsigned char c : bytes) delivery->OnDecodedByte(reverseBits(c));
    });
    return fed.wait_for(10s) == std::future_status::ready;
  }
  std::vector<std::string> lossLines() {
    ports->watchPorts();  // the caretaker's look tells what the writer left
    std::vector<std::string> out;
    for (const std::string& line : console.eventMessages())
      if (line.find("lost") != std::string::npos) out.push_back(line);
    return out;
  }

  ModemCore modem;
  std::unique_ptr<ReceivedDataDelivery> delivery;
};

TEST_F(HostNotReading, SeveralMessagesWaitWholeForAHostHoldingTheLine) {
  makePorts();
  makeDelivery();
  dataPty.holdOutput(true);
  // Five messages of the host's own largest size.
  const std::string sent = text(5 * 32768);
  ASSERT_TRUE(receive(sent)) << "the receive thread was held by the host";
  dataPty.holdOutput(false);
  const std::string got = dataPty.drain(2000, 500);
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
  EXPECT_EQ(lossLines(), std::vector<std::string>{});
}

// Past the queue, bytes are dropped until the host has taken half of what waits; the loss is
// told once with its size, and the host gets the start of the stream, then what came after.
TEST_F(HostNotReading, AnOverflowIsToldOnceWithTheBytesLost) {
  makePorts();
  makeDelivery();
  dataPty.holdOutput(true);
  const std::size_t capacity = ports->dataOutput().capacity();
  const std::string sent = text(capacity + 50000);
  ASSERT_TRUE(receive(sent)) << "the receive thread was held by the host";
  const std::size_t lost = sent.size() - capacity;
  EXPECT_EQ(ports->dataOutput().bytesLost(), lost);
  dataPty.holdOutput(false);
  EXPECT_TRUE(dataPty.drain(2000, 500) == sent.substr(0, capacity));
  const std::string after = text(1000);
  ASSERT_TRUE(receive(after));
  EXPECT_EQ(dataPty.drain(2000, 300), after);
  EXPECT_EQ(lossLines(), std::vector<std::string>{"Data for the host lost: " + std::to_string(lost) +
                                                  " bytes dropped while the host was not taking them (" +
                                                  std::to_string(capacity) + " bytes wait for it at most)\r\n"});
  EXPECT_EQ(ports->dataOutput().bytesLost(), lost);
}

// A host program that pauses on the TCP host port gets everything it missed once it reads.
TEST_F(HostNotReading, ATcpHostProgramThatPausesGetsEverythingAfterwards) {
  settings.dataPort = 0;
  makePorts().useHostTcp("127.0.0.1:0");
  makeDelivery();
  const int host = socket(AF_INET, SOCK_STREAM, 0);
  const int small = 4096;
  setsockopt(host, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(static_cast<TcpHostPort*>(ports->dataSerial())->boundPort()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(host, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  for (int i = 0; i < 500 && !ports->dataSerial()->takesOutput(); ++i) std::this_thread::sleep_for(2ms);
  const std::string sent = text(5 * 32768);
  ASSERT_TRUE(receive(sent)) << "the receive thread was held by the host";
  std::string got;
  for (;;) {
    pollfd pfd{host, POLLIN, 0};
    if (poll(&pfd, 1, 1000) <= 0) break;
    char chunk[65536];
    const ssize_t n = recv(host, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  close(host);
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
  EXPECT_EQ(lossLines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace rqvel::test

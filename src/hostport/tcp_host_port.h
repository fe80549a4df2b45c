// TcpHostPort: the host data stream served on a TCP socket instead of a serial line, for host
// programs that connect over the network. It behaves as a data port to the station: bytes
// from the connected client wait to be read, writes go to that client, the modem-control
// lines mean nothing. One client at a time: a second is told so in one line and closed.
// Beyond this machine only peers on the allow-list are let in; a stranger is closed with an
// event line and told nothing. TCP keepalive finds a peer that vanished (a cable pulled, a
// machine gone) so that it does not hold the port for good. Bytes a client sent before it
// went away stay waiting; writes while no client is connected are dropped.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_allow_list.h"
#include "serial_port.h"

namespace rqvel {

struct HostEndpoint {
  std::string address = "127.0.0.1";
  int port = 0;  // 0: any free port (see TcpHostPort::boundPort)
  std::string text() const;
};

// "PORT", "ADDRESS:PORT" or "[IPV6]:PORT"; empty with `error` set when the text is none of these.
std::optional<HostEndpoint> parseHostEndpoint(const std::string& text, std::string* error = nullptr);

// How long a silent connection waits before its peer is probed, how often, and how many
// unanswered probes (or how long unacknowledged output) mean the peer is gone: 40 s.
struct TcpKeepalive {
  int idleSeconds = 20;
  int intervalSeconds = 5;
  int probes = 4;
};

inline constexpr std::string_view kHostBusyLine = "<<HOST PORT BUSY: ANOTHER HOST PROGRAM IS CONNECTED>>\r\n";

class TcpHostPort : public SerialPort {
 public:
  // Connections and disconnections are told through `onEvent` (a line ending in CR LF).
  explicit TcpHostPort(std::function<void(const std::string&)> onEvent = {}, HostAllowList allow = {},
                       TcpKeepalive keepalive = {});
  ~TcpHostPort() override;
  TcpHostPort(const TcpHostPort&) = delete;
  TcpHostPort& operator=(const TcpHostPort&) = delete;

  // `device` is an endpoint text (see parseHostEndpoint): starts listening.
  bool open(const std::string& device, std::string* reason) override;
  void close() override;
  bool isOpen() const override { return listenFd_.load() >= 0; }
  bool setSettings(const std::string&) override { return true; }
  void setHandshaking(Handshake) override {}
  void setDtr(bool) override {}
  void setRts(bool) override {}
  int bytesWaiting() override;
  std::vector<uint8_t> readAll() override;
  bool write(std::string_view bytes) override;
  long writeWithin(std::string_view bytes, std::chrono::milliseconds wait) override;
  bool takesOutput() const override { return clientConnected(); }
  void discardInput() override;
  void discardOutput() override {}
  // Bytes held for the station; when full the client is held off by TCP's own flow control.
  void setInBufferSize(std::size_t bytes) override { capacity_ = bytes > 0 ? bytes : capacity_; }

  int boundPort() const { return boundPort_.load(); }
  // Whether the listening address can be reached from beyond this machine.
  bool reachableBeyondLoopback() const { return beyondLoopback_; }
  bool clientConnected() const { return clientFd_.load() >= 0; }
  // Whether the latest client (connected, or gone with its bytes still waiting) is on another
  // machine, not a loopback peer.
  bool clientIsRemote() const { return clientRemote_.load(); }

 private:
  void run();
  void acceptClient();
  void readClient();
  void dropClient(const std::string& why);
  void tell(const std::string& line);
  void signalRoom();

  void keepAlive(int fd) const;

  std::function<void(const std::string&)> onEvent_;
  HostAllowList allow_;
  TcpKeepalive keepalive_;
  bool beyondLoopback_ = false;
  std::atomic<bool> clientRemote_{false};
  std::size_t capacity_ = 32578;
  std::atomic<int> listenFd_{-1};
  std::atomic<int> clientFd_{-1};
  std::atomic<int> boundPort_{0};
  int wakeFd_ = -1;  // eventfd that ends the thread
  int roomFd_ = -1;  // eventfd: the station has taken bytes out of a full buffer
  std::thread thread_;
  std::mutex writeMutex_;  // a write and the closing of the client never overlap
  mutable std::mutex inputMutex_;
  std::vector<uint8_t> input_;
};

}  // namespace rqvel

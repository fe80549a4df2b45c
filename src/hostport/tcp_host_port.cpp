#include "tcp_host_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "write_all.h"

namespace rqvel {
namespace {

// Five digits at most keep std::stoi from overflowing: 99999 still passes here and is refused by
// the 65535 check in parseHostEndpoint.
bool allDigits(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string peerText(const sockaddr_storage& peer) {
  char host[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  if (peer.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
  inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
  port = ntohs(in6->sin6_port);
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

sockaddr_storage boundAddressOf(int fd) {
  sockaddr_storage local{};
  socklen_t size = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) local.ss_family = AF_UNSPEC;
  return local;
}

int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  return 0;
}

int listenOn(const HostEndpoint& endpoint, std::string* reason) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(endpoint.port);
  if (const int rc = getaddrinfo(endpoint.address.c_str(), port.c_str(), &hints, &found); rc != 0) {
    if (reason) *reason = endpoint.text() + ": " + gai_strerror(rc);
    return -1;
  }
  int error = 0;
  // A name may resolve to several addresses: the first that binds and listens is used. If none
  // does, the reason carries the last error.
  for (addrinfo* a = found; a; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    const int one = 1;
    // Lets the station listen again on the same port while old connections linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 4) == 0) {
      freeaddrinfo(found);
      return fd;
    }
    // Saved before close, which may change errno.
    error = errno;
    ::close(fd);
  }
  freeaddrinfo(found);
  if (reason) *reason = endpoint.text() + ": " + std::strerror(error);
  return -1;
}

}  // namespace

// Brackets go back around an address with colons, so the text can be parsed again: ::1 and 8515
// give [::1]:8515.
std::string HostEndpoint::text() const {
  const bool v6 = address.find(':') != std::string::npos;
  return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

std::optional<HostEndpoint> parseHostEndpoint(const std::string& text, std::string* error) {
  HostEndpoint endpoint;
  std::string port = text;
  // Splits at the last colon: "[::1]:8515" gives ::1 and 8515, while "::1:8515" and ":8515" end
  // with an empty address and are refused. Text without a colon is all port and keeps the default
  // address.
  if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    std::string address = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
      address = address.substr(1, address.size() - 2);
    else if (address.find(':') != std::string::npos)
      address.clear();  // an IPv6 address needs its brackets
    endpoint.address = address;
    if (address.empty()) {
      if (error) *error = "\"" + text + "\" is not [ADDRESS:]PORT (an IPv6 address goes in brackets)";
      return std::nullopt;
    }
  }
  if (!allDigits(port) || std::stoi(port) > 65535) {
    if (error) *error = "\"" + text + "\": the port must be a number from 0 to 65535";
    return std::nullopt;
  }
  endpoint.port = std::stoi(port);
  return endpoint;
}

TcpHostPort::TcpHostPort(std::function<void(const std::string&)> onEvent, HostAllowList allow, TcpKeepalive keepalive)
    : onEvent_(std::move(onEvent)), allow_(std::move(allow)), keepalive_(keepalive) {}

TcpHostPort::~TcpHostPort() { close(); }

void TcpHostPort::tell(const std::string& line) {
  if (onEvent_) onEvent_(line);
}

bool TcpHostPort::open(const std::string& device, std::string* reason) {
  if (isOpen()) return true;
  const auto endpoint = parseHostEndpoint(device, reason);
  if (!endpoint) return false;
  const int fd = listenOn(*endpoint, reason);
  if (fd < 0) return false;
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  roomFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const sockaddr_storage bound = boundAddressOf(fd);
  boundPort_ = portOf(bound);
  beyondLoopback_ = rqvel::reachableBeyondLoopback(bound);
  listenFd_ = fd;
  thread_ = std::thread([this] { run(); });
  return true;
}

void TcpHostPort::close() {
  if (!isOpen()) return;
  const uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
  // The thread must end before the descriptors it polls are closed. onEvent also runs on that
  // thread, so it must not call close: the thread would join itself.
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard lock(writeMutex_);
    if (const int client = clientFd_.exchange(-1); client >= 0) ::close(client);
  }
  ::close(listenFd_.exchange(-1));
  ::close(wakeFd_);
  ::close(roomFd_);
  // At -1, roomFd_ makes the signalRoom call inside discardInput do nothing.
  wakeFd_ = roomFd_ = -1;
  discardInput();
}

void TcpHostPort::run() {
  for (;;) {
    pollfd fds[4] = {{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}, {roomFd_, POLLIN, 0}, {-1, POLLIN, 0}};
    {
      std::lock_guard lock(inputMutex_);
      // A full buffer leaves the client's bytes in the socket: TCP holds the sender off.
      if (input_.size() < capacity_) fds[3].fd = clientFd_;
    }
    if (poll(fds, 4, -1) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    if (fds[2].revents) {
      uint64_t count = 0;
      (void)!::read(roomFd_, &count, sizeof count);
    }
    // The client first: when it has just hung up, the program connecting behind it is served.
    if (fds[3].fd >= 0 && fds[3].revents) readClient();
    if (fds[1].revents & POLLIN) acceptClient();
  }
}

void TcpHostPort::acceptClient() {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  // A stranger learns nothing, not even that the port is busy.
  if (!allow_.allows(peer)) {
    ::close(fd);
    tell("Host program from " + peerText(peer) + " refused: not on the allow-list (--host-tcp-allow" +
         (allow_.empty() ? std::string(" not given") : " " + allow_.text()) + ")\r\n");
    return;
  }
  if (clientFd_ >= 0) {
    (void)!send(fd, kHostBusyLine.data(), kHostBusyLine.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
    tell("Host program from " + peerText(peer) + " refused: another host program is connected\r\n");
    return;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  keepAlive(fd);
  // What a remote client sent before it went may still wait: it stays a remote client's.
  clientRemote_ = !isLoopbackPeer(peer) || (clientRemote_ && bytesWaiting() > 0);
  clientFd_ = fd;
  tell("Host program connected from " + peerText(peer) + "\r\n");
}

// Probes keep a silent connection honest, and the user timeout ends one whose output is never
// acknowledged (probes are not sent while output waits): either way within about 40 s.
void TcpHostPort::keepAlive(int fd) const {
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &keepalive_.idleSeconds, sizeof keepalive_.idleSeconds);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &keepalive_.intervalSeconds, sizeof keepalive_.intervalSeconds);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &keepalive_.probes, sizeof keepalive_.probes);
  const unsigned userTimeoutMs =
      static_cast<unsigned>(keepalive_.idleSeconds + keepalive_.intervalSeconds * keepalive_.probes) * 1000u;
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

void TcpHostPort::readClient() {
  uint8_t chunk[4096];
  std::size_t room;
  {
    std::lock_guard lock(inputMutex_);
    room = capacity_ - std::min(capacity_, input_.size());
  }
  const ssize_t got = ::recv(clientFd_, chunk, std::min(room, sizeof chunk), 0);
  if (got > 0) {
    std::lock_guard lock(inputMutex_);
    input_.insert(input_.end(), chunk, chunk + got);
    return;
  }
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  dropClient(got == 0 ? std::string("disconnected") : "connection lost (" + std::string(std::strerror(errno)) + ")");
}

// What the client sent before it went stays waiting for the station.
void TcpHostPort::dropClient(const std::string& why) {
  {
    std::lock_guard lock(writeMutex_);
    if (const int fd = clientFd_.exchange(-1); fd >= 0) ::close(fd);
  }
  tell("Host program " + why + "\r\n");
}

int TcpHostPort::bytesWaiting() {
  std::lock_guard lock(inputMutex_);
  return static_cast<int>(input_.size());
}

std::vector<uint8_t> TcpHostPort::readAll() {
  std::vector<uint8_t> out;
  {
    std::lock_guard lock(inputMutex_);
    out.swap(input_);
  }
  // Just a full buffer makes run stop polling the client, so a smaller one needs no wake-up.
  if (out.size() >= capacity_) signalRoom();
  return out;
}

void TcpHostPort::discardInput() {
  {
    std::lock_guard lock(inputMutex_);
    input_.clear();
  }
  signalRoom();
}

void TcpHostPort::signalRoom() {
  const uint64_t one = 1;
  if (roomFd_ >= 0) (void)!::write(roomFd_, &one, sizeof one);
}

bool TcpHostPort::write(std::string_view bytes) {
  std::lock_guard lock(writeMutex_);
  // A failed send leaves the client in place; the port's thread drops it when its own read finds
  // the connection gone.
  const int fd = clientFd_;
  if (fd < 0) return false;
  // A client that has stopped reading must not hold the receive or polling thread for long.
  return writeAll(fd, bytes, [](int f, const char* data, std::size_t size) {
    return ::send(f, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  });
}

long TcpHostPort::writeWithin(std::string_view bytes, std::chrono::milliseconds wait) {
  std::lock_guard lock(writeMutex_);
  const int fd = clientFd_;
  if (fd < 0) return -1;
  return rqvel::writeWithin(fd, bytes, wait, [](int f, const char* data, std::size_t size) {
    return ::send(f, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  });
}

}  // namespace rqvel

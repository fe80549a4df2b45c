// HostAllowList: the peer addresses a TCP host port lets in beyond this machine, as networks in
// CIDR notation ("192.168.1.0/24", "2001:db8::/32", a bare address for one host). Programs on
// this machine (loopback peers) are always let in; others only when a network holds them.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rqvel {

class HostAllowList {
 public:
  // "CIDR[,CIDR...]"; empty with `error` set when a part is no IPv4 or IPv6 network.
  static std::optional<HostAllowList> parse(const std::string& text, std::string* error = nullptr);

  bool empty() const { return networks_.empty(); }
  // Whether the peer may connect: a loopback peer always, another when a network holds it.
  bool allows(const sockaddr_storage& peer) const;
  // The list as given, for messages.
  const std::string& text() const { return text_; }

 private:
  struct Network {
    bool v6 = false;
    std::array<uint8_t, 16> bytes{};  // IPv4 in the first four
    int prefixBits = 0;
  };
  static bool holds(const Network& network, bool v6, const uint8_t* address);

  std::vector<Network> networks_;
  std::string text_;
};

// 127.0.0.0/8, ::1, and IPv4-mapped loopback (::ffff:127.x.y.z).
bool isLoopbackPeer(const sockaddr_storage& peer);
// Whether a listening socket bound to this address can be reached from beyond this machine
// (the wildcard addresses included).
bool reachableBeyondLoopback(const sockaddr_storage& bound);

}  // namespace rqvel

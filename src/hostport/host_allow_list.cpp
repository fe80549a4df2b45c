#include "host_allow_list.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace rqvel {
namespace {

// The peer's address as IPv4 (also when it came IPv4-mapped on an IPv6 socket) or IPv6.
struct PeerAddress {
  bool v6 = false;
  const uint8_t* bytes = nullptr;
};

PeerAddress addressOf(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET)
    return {false, reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr)};
  const auto* in6 = &reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr;
  if (IN6_IS_ADDR_V4MAPPED(in6)) return {false, reinterpret_cast<const uint8_t*>(in6) + 12};
  return {true, reinterpret_cast<const uint8_t*>(in6)};
}

bool allDigits(const std::string& text) {
  if (text.empty() || text.size() > 3) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<HostAllowList> HostAllowList::parse(const std::string& text, std::string* error) {
  HostAllowList list;
  list.text_ = text;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    const std::string part = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    const std::size_t slash = part.find('/');
    const std::string address = part.substr(0, slash);
    Network network;
    if (inet_pton(AF_INET, address.c_str(), network.bytes.data()) == 1) {
      network.prefixBits = 32;
    } else if (inet_pton(AF_INET6, address.c_str(), network.bytes.data()) == 1) {
      network.v6 = true;
      network.prefixBits = 128;
    } else {
      if (error) *error = "\"" + part + "\" is no IPv4 or IPv6 address or network (ADDRESS[/BITS])";
      return std::nullopt;
    }
    if (slash != std::string::npos) {
      const std::string bits = part.substr(slash + 1);
      if (!allDigits(bits) || std::stoi(bits) > network.prefixBits) {
        if (error) *error = "\"" + part + "\": the prefix must be a number from 0 to " + std::to_string(network.prefixBits);
        return std::nullopt;
      }
      network.prefixBits = std::stoi(bits);
    }
    list.networks_.push_back(network);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return list;
}

bool HostAllowList::holds(const Network& network, bool v6, const uint8_t* address) {
  if (network.v6 != v6) return false;
  const int whole = network.prefixBits / 8;
  if (std::memcmp(network.bytes.data(), address, static_cast<std::size_t>(whole)) != 0) return false;
  const int rest = network.prefixBits % 8;
  if (rest == 0) return true;
  const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - rest));
  return (network.bytes[whole] & mask) == (address[whole] & mask);
}

bool HostAllowList::allows(const sockaddr_storage& peer) const {
  if (isLoopbackPeer(peer)) return true;
  if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6) return false;
  const PeerAddress address = addressOf(peer);
  for (const Network& network : networks_)
    if (holds(network, address.v6, address.bytes)) return true;
  return false;
}

bool isLoopbackPeer(const sockaddr_storage& peer) {
  if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6) return false;
  const PeerAddress address = addressOf(peer);
  if (!address.v6) return address.bytes[0] == 127;
  return IN6_IS_ADDR_LOOPBACK(reinterpret_cast<const in6_addr*>(address.bytes));
}

bool reachableBeyondLoopback(const sockaddr_storage& bound) { return !isLoopbackPeer(bound); }

}  // namespace rqvel

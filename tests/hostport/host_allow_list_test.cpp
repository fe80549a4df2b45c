// The networks a TCP host port lets in from beyond this machine.
#include "hostport/host_allow_list.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace rqvel::test {
namespace {

sockaddr_storage peer(const std::string& address) {
  sockaddr_storage out{};
  if (address.find(':') == std::string::npos) {
    auto* in = reinterpret_cast<sockaddr_in*>(&out);
    in->sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &in->sin_addr);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
    in6->sin6_family = AF_INET6;
    inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr);
  }
  return out;
}

TEST(HostAllowList, RefusesWhatIsNoNetwork) {
  for (const std::string text : {"", "192.168.1.0/33", "2001:db8::/129", "192.168.1.0/", "192.168.1.0/x",
                                 "192.168.1.0/24,", "10.0.0.1,,10.0.0.2", "host.example", "192.168.1", "[::1]",
                                 "10.0.0.0/-1"}) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(HostAllowList::parse(text, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(HostAllowList, LetsInLoopbackAlwaysAndOthersByTheirNetwork) {
  struct Case {
    std::string list;  // empty: no list given
    std::string address;
    bool allowed;
  };
  const Case cases[] = {
      {"", "127.0.0.1", true},
      {"", "127.200.0.9", true},
      {"", "::1", true},
      {"", "::ffff:127.0.0.1", true},
      {"", "192.0.2.2", false},
      {"", "::ffff:192.0.2.2", false},
      {"", "2001:db8::1", false},
      {"192.0.2.0/24", "192.0.2.200", true},
      {"192.0.2.0/24", "192.0.3.1", false},
      {"192.0.2.0/24", "::ffff:192.0.2.7", true},  // IPv4 peers on a dual-stack socket
      {"192.0.2.5", "192.0.2.5", true},
      {"192.0.2.5", "192.0.2.6", false},
      {"10.0.0.0/9", "10.127.255.255", true},
      {"10.0.0.0/9", "10.128.0.0", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"0.0.0.0/0", "2001:db8::1", false},
      {"2001:db8::/32", "2001:db8:ffff::1", true},
      {"2001:db8::/32", "2001:db9::1", false},
      {"2001:db8::/33", "2001:db8:8000::1", false},
      {"fd00::2", "fd00::2", true},
      {"192.0.2.0/24,2001:db8::/32", "2001:db8::5", true},
      {"192.0.2.0/24,2001:db8::/32", "198.51.100.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list + " / " + c.address);
    const auto list = c.list.empty() ? HostAllowList() : HostAllowList::parse(c.list);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->allows(peer(c.address)), c.allowed);
  }
}

TEST(HostAllowList, TellsListeningAddressesReachableFromOtherMachines) {
  for (auto [address, beyond] : {std::pair{"127.0.0.1", false}, {"::1", false}, {"0.0.0.0", true}, {"::", true},
                                 {"192.0.2.2", true}}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(reachableBeyondLoopback(peer(address)), beyond);
  }
}

}  // namespace
}  // namespace rqvel::test

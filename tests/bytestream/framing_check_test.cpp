// The transmitter's warning against the receive side itself: for messages with the bytes each
// framing cannot carry put in at random places, the part that findUncarriedBytes says arrives
// is exactly what the offline collector delivers from a clean reception of them.
#include "hostport/bytestream/framing_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hostport/bytestream/bit_reverse.h"
#include "message_collector.h"
#include "modem/tx/frame_async.h"

namespace rqvel {
namespace {

// The first message the collector hands on from the bytes the receiver decodes, without
// noise, for this message in this framing; "" when none.
std::string firstDelivered(FramingMode framing, const std::string& data) {
  std::vector<uint8_t> decoded;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  if (framing == ASYNC_EOM) {
    decoded = *frameAsync(bytes, static_cast<int>(data.size()));
  } else {
    for (uint8_t b : data) decoded.push_back(reverseBits(b));
  }
  if (framing != SYNC_NOE) decoded.insert(decoded.end(), {0x4B, 0x65, 0xA5, 0xB2});
  decoded.insert(decoded.end(), 40, 0);  // the flush and more
  ModemCore modem;
  std::string first;
  MessageCollector collector(modem, framing, [&](std::string_view m, MessageEnd) {
    first = std::string(m);
    return true;
  });
  // The collector ends a message by resetting the receiver, which then decodes nothing more.
  bool reset = false;
  modem.setEventSink([&](unsigned code, const float*) { reset = reset || code == EV_RX_IDLE; });
  collector.onDataStateMarker();
  for (size_t i = 0; i < decoded.size() && !reset; ++i) collector.onDecodedByte(decoded[i]);
  return first;
}

std::string randomText(std::mt19937& rng, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(rng() & 0xFF));
  return s;
}

TEST(FramingCheck, WhatItSaysArrivesIsWhatTheReceiverDelivers) {
  using namespace std::string_literals;
  const std::vector<std::string> hazards = {
      "\x69\x5A\x9B"s, "\xDA\x4B\x13"s, "\xD2\x5A\x9B"s, "\xD2\xA6\xA5"s, "\0\x69\x5A\x9B"s, "\0\0\xDA\x4B\x13"s,
      "\xD2\xA6\xA5\x4D"s, "\xD2\xA6"s + std::string(22, '\0'), "iZ"s, "\xD2\x5A"s, std::string(22, '\0'),
      std::string(3, '\0'), "\0"s};
  std::mt19937 rng(11);
  int cut = 0;
  for (FramingMode framing : {SYNC_NOE, SYNC_EOM, ASYNC_EOM}) {
    for (int trial = 0; trial < 120; ++trial) {
      std::string data = randomText(rng, 1 + rng() % 40);
      const int inserts = rng() % 3;
      for (int k = 0; k < inserts; ++k) data.insert(rng() % (data.size() + 1), hazards[rng() % hazards.size()]);
      const auto found = findUncarriedBytes(framing, reinterpret_cast<const uint8_t*>(data.data()), data.size());
      const size_t expected = deliveredBytes(found, data.size());
      cut += expected < data.size();
      EXPECT_EQ(firstDelivered(framing, data), data.substr(0, expected))
          << framing << " " << ::testing::PrintToString(data);
    }
  }
  EXPECT_GT(cut, 60);  // the hazards did land
}

TEST(FramingCheck, ReportsEveryPlaceWithItsReason) {
  using namespace std::string_literals;
  const std::string async = "ab\x69\x5A\x9B" "cd\0\xD2\x5A\x9B"s;
  const auto a = findUncarriedBytes(ASYNC_EOM, reinterpret_cast<const uint8_t*>(async.data()), async.size());
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].offset, 2u);
  EXPECT_EQ(a[1].offset, 7u);  // the NUL in front is taken for the terminator
  EXPECT_EQ(a[1].length, 4u);
  const std::string noe = "x"s + std::string(30, '\0') + "y\0\0"s;
  const auto n = findUncarriedBytes(SYNC_NOE, reinterpret_cast<const uint8_t*>(noe.data()), noe.size());
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0].offset, 1u);
  EXPECT_EQ(n[0].length, 30u);
  EXPECT_EQ(n[1].offset, 32u);
  const std::string zero(1, '\0');
  EXPECT_EQ(deliveredBytes(findUncarriedBytes(SYNC_NOE, reinterpret_cast<const uint8_t*>(zero.data()), 1), 1), 0u);
}

}  // namespace
}  // namespace rqvel

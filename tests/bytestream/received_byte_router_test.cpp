#include "hostport/bytestream/received_byte_router.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostport/bytestream/bit_reverse.h"

namespace rqvel {
namespace {

struct Rig {
  std::string user;
  std::vector<uint8_t> transparent;
  int eoms = 0;
  int ended = 0;
  ReceivedByteRouter r{{[this](uint8_t b) { user.push_back(static_cast<char>(b)); },
                        [this](uint8_t b) { transparent.push_back(b); }, [this] { ++eoms; }, [this] { ++ended; }}};
};

// What the receiver hands out for a synchronous user byte: its bits mirrored.
void sendSync(Rig& rig, const std::string& text) {
  for (unsigned char c : text) rig.r.onDecodedByte(reverseBits(c));
}

// ASYNC_EOM on the air: per byte a 0 start bit, 8 data bits LSB first, a 1 stop bit; the
// receiver packs the bit stream MSB first into bytes.
std::vector<uint8_t> asyncDecoded(const std::string& text) {
  std::vector<int> bits(8, 1);
  for (unsigned char c : text) {
    bits.push_back(0);
    for (int i = 0; i < 8; ++i) bits.push_back((c >> i) & 1);
    bits.push_back(1);
  }
  while (bits.size() % 8) bits.push_back(1);
  std::vector<uint8_t> out;
  for (size_t i = 0; i < bits.size(); i += 8) {
    uint8_t b = 0;
    for (int k = 0; k < 8; ++k) b = static_cast<uint8_t>((b << 1) | bits[i + k]);
    out.push_back(b);
  }
  return out;
}

TEST(ReceivedByteRouter, SyncEomDeliversReversedBytesInGroupsAndStopsAtThePattern) {
  Rig rig;
  rig.r.setFramingMode(SYNC_EOM);
  sendSync(rig, "HELLO");
  EXPECT_EQ(rig.user, "");  // waiting for 21 bytes
  // The pattern hands the waiting tail on at once: it is found as it is decoded, not when a
  // group is complete.
  for (uint8_t b : {0x4B, 0x65, 0xA5, 0xB2}) rig.r.onDecodedByte(b);
  EXPECT_EQ(rig.user, "HELLO");
  EXPECT_EQ(rig.eoms, 1);
  EXPECT_EQ(rig.r.groupBuffer().count(), 0);
}

// The receiver goes idle with bytes still grouped: from inside a delivery (the caller ended the
// message) they are dropped, otherwise (signal lost) they arrived and are delivered; and the
// next reception starts with nothing of the last.
TEST(ReceivedByteRouter, ReceiverIdleDeliversOrDropsWhatIsPending) {
  Rig rig;
  rig.r.setFramingMode(SYNC_EOM);
  sendSync(rig, "cut sh");
  rig.r.onDecodedByte(0x4B);  // held: may begin the pattern
  rig.r.onReceiverIdle();
  EXPECT_EQ(rig.user, "cut sh\xD2");

  std::string text(21, 'a');
  text[5] = '!';
  std::string seen;
  ReceivedByteRouter r{{[&](uint8_t b) {
                          seen.push_back(static_cast<char>(b));
                          if (b == '!') r.onReceiverIdle();  // the caller ends the message here
                        },
                        nullptr, nullptr, nullptr}};
  r.setFramingMode(SYNC_NOE);
  for (unsigned char c : text) r.onDecodedByte(reverseBits(c));
  EXPECT_EQ(seen, "aaaaa!");
}

TEST(ReceivedByteRouter, SyncFlushOfZerosEndsTheData) {
  Rig rig;
  rig.r.setFramingMode(SYNC_NOE);
  sendSync(rig, "data");
  for (int i = 0; i < ReceivedByteRouter::kFlushZeroBytes - 1; ++i) rig.r.onDecodedByte(0);
  EXPECT_EQ(rig.ended, 0);
  rig.r.onDecodedByte(0);
  EXPECT_EQ(rig.ended, 1);
  EXPECT_EQ(rig.user, "data" + std::string(ReceivedByteRouter::kFlushZeroBytes, '\0'));  // nothing waits
}

TEST(ReceivedByteRouter, AsyncHalfReadFrameDoesNotReachTheNextReception) {
  Rig rig;
  rig.r.setFramingMode(ASYNC_EOM);
  rig.r.onDecodedByte(0xF0);  // a start bit and three data bits, then the signal is gone
  rig.r.onReceiverIdle();
  for (uint8_t b : asyncDecoded("Hi")) rig.r.onDecodedByte(b);
  EXPECT_EQ(rig.user, "Hi");
}

TEST(ReceivedByteRouter, SyncNoeDeliversEverythingWithoutMatching) {
  Rig rig;
  rig.r.setFramingMode(SYNC_NOE);
  std::string text(21, 'a');
  text[3] = static_cast<char>(0xD2);  // 4B once reversed
  sendSync(rig, text);
  EXPECT_EQ(rig.user, text);
  EXPECT_EQ(rig.eoms, 0);
}

TEST(ReceivedByteRouter, AsyncEomDeframesWithoutReversal) {
  Rig rig;
  rig.r.setFramingMode(ASYNC_EOM);
  rig.r.onDataStateMarker();
  for (uint8_t b : asyncDecoded("Hi there")) rig.r.onDecodedByte(b);
  EXPECT_EQ(rig.user, "Hi there");
}

TEST(ReceivedByteRouter, DataStateMarkerReturnsAStuckDeframerToIdle) {
  Rig rig;
  rig.r.setFramingMode(ASYNC_EOM);
  rig.r.onDecodedByte(0xF0);  // ends mid-frame
  EXPECT_NE(rig.r.deframer().state(), AsyncDeframer::kIdle);
  rig.r.onDataStateMarker();
  EXPECT_EQ(rig.r.deframer().state(), AsyncDeframer::kIdle);
}

TEST(ReceivedByteRouter, Fs1052DropsEverything) {
  Rig rig;
  rig.r.setFramingMode(FS1052_BRD);
  for (int i = 0; i < 50; ++i) rig.r.onDecodedByte(0x55);
  EXPECT_EQ(rig.user, "");
}

TEST(ReceivedByteRouter, TransparentSendsReversedBytesAndEndsOnZeroWithRon) {
  Rig rig;
  rig.r.setTransparent(true);
  rig.r.setFramingMode(ASYNC_EOM);  // transparent wins over the framing
  rig.r.setRonMode(true);
  std::vector<uint8_t> raw(21, reverseBits('x'));
  raw[10] = 0;
  for (uint8_t b : raw) rig.r.onDecodedByte(b);
  // The NUL ends the message: the rest of its group belongs to no message.
  EXPECT_EQ(rig.transparent.size(), 10u);
  EXPECT_EQ(rig.transparent[0], 'x');
  EXPECT_EQ(rig.eoms, 1);
  EXPECT_EQ(rig.user, "");
}

}  // namespace
}  // namespace rqvel

#include "hostport/bytestream/async_deframer.h"

#include <gtest/gtest.h>

#include <vector>

namespace rqvel {
namespace {

struct Rig {
  std::vector<uint8_t> bytes;
  int flushes = 0;
  AsyncDeframer d{[this](uint8_t b) { bytes.push_back(b); }, [this] { ++flushes; }};
  void bits(std::initializer_list<int> list) {
    for (int b : list) d.putBit(b);
  }
};

TEST(AsyncDeframer, StartBitDataLeastSignificantFirstThenStop) {
  Rig r;
  r.bits({1, 1, 0, 1, 0, 0, 0, 0, 0, 1});
  EXPECT_TRUE(r.bytes.empty());
  r.bits({0});  // eighth data bit: the byte is out before its stop bit
  EXPECT_EQ(r.bytes, std::vector<uint8_t>{0x41});
  EXPECT_EQ(r.d.state(), AsyncDeframer::kStopBit);
  r.bits({1});
  EXPECT_EQ(r.d.state(), AsyncDeframer::kIdle);
}

TEST(AsyncDeframer, MissingStopBitWaitsForAOneAndLosesNothing) {
  Rig r;
  r.bits({0, 1, 1, 1, 1, 1, 1, 1, 1});  // 0xFF
  r.bits({0, 0, 0});                     // no stop bit yet: still waiting
  EXPECT_EQ(r.d.state(), AsyncDeframer::kStopBit);
  r.bits({1, 0, 0, 1, 0, 0, 0, 0, 0, 0});  // stop, then 0x02
  EXPECT_EQ(r.bytes, (std::vector<uint8_t>{0xFF, 0x02}));
}

TEST(AsyncDeframer, EightZerosInARowAskForAFlush) {
  Rig r;
  for (int i = 0; i < 7; ++i) r.d.putBit(0);
  EXPECT_EQ(r.flushes, 0);
  r.d.putBit(0);
  EXPECT_EQ(r.flushes, 1);
  r.d.putBit(1);
  for (int i = 0; i < 15; ++i) r.d.putBit(0);
  EXPECT_EQ(r.flushes, 2);
}

TEST(AsyncDeframer, FeedByteTakesTheMostSignificantBitFirst) {
  Rig r;
  // 0x7F = 0111 1111: start bit, then seven 1 data bits ...
  r.d.feedByte(0x7F);
  EXPECT_EQ(r.d.state(), 8);
  r.d.feedByte(0x80);  // ... the eighth data bit 1, then stop
  ASSERT_EQ(r.bytes.size(), 1u);
  EXPECT_EQ(r.bytes[0], 0xFF);
  // 0xFF returns an idle deframer to waiting for a start bit.
  r.d.feedByte(0xFF);
  EXPECT_EQ(r.d.state(), AsyncDeframer::kIdle);
}


// A NUL frame holds 9 zero bits, 16 when the transmitter pads its last byte behind it; only
// the flush after the data holds more, and says once that the data has ended.
TEST(AsyncDeframer, OnlyARunLongerThanAnyFrameEndsTheData) {
  std::vector<uint8_t> bytes;
  int ended = 0;
  AsyncDeframer d([&](uint8_t b) { bytes.push_back(b); }, nullptr, [&] { ++ended; });
  auto bits = [&](int bit, int n) {
    for (int i = 0; i < n; ++i) d.putBit(bit);
  };
  bits(1, 8);
  bits(0, 16);  // a NUL frame, its stop bit padded away
  bits(1, 1);
  EXPECT_EQ(bytes, std::vector<uint8_t>{0});
  EXPECT_EQ(ended, 0);
  bits(0, AsyncDeframer::kDataEndedZeros + 100);
  EXPECT_EQ(ended, 1);
}

TEST(AsyncDeframer, ResetDropsTheHalfReadFrameAndTheRestOfTheByte) {
  Rig r;
  r.d.feedByte(0xF0);  // start bit and three data bits
  EXPECT_NE(r.d.state(), AsyncDeframer::kIdle);
  r.d.reset();
  EXPECT_EQ(r.d.state(), AsyncDeframer::kIdle);
  AsyncDeframer* self = nullptr;
  std::vector<uint8_t> out;
  AsyncDeframer d([&](uint8_t b) {
    out.push_back(b);
    self->reset();  // the caller ends the message on this byte
  }, nullptr);
  self = &d;
  d.feedByte(0b01111111);  // start bit and seven data bits
  d.feedByte(0b10000000);  // the eighth completes 0xFF; the zeros after it must not start a frame
  EXPECT_EQ(out, std::vector<uint8_t>{0xFF});
  EXPECT_EQ(d.state(), AsyncDeframer::kIdle);
}

}  // namespace
}  // namespace rqvel

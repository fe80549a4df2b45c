#include "modem/rx/data_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "modem/mode_table.h"
#include "modem/tx/transmitter.h"
#include "modem/tx/tx_interleaver.h"

namespace rqvel {
namespace {

struct Harness {
  std::unique_ptr<ModemContext> ctx = std::make_unique<ModemContext>();
  std::vector<int> bytes;
  std::vector<std::string> lines;
  int dataStateMarkers = 0;
  Harness() {
    ctx->byteSink = [this](int b) { bytes.push_back(b); };
    ctx->eventSink = [this](unsigned code, const float* p) {
      if (code != EV_TEXT) return;
      if (eventSentinel(p) == kSentinelDataState)
        ++dataStateMarkers;
      else if (!isEventSentinel(p))
        lines.push_back(eventText(p));
    };
  }
};

// Code bits of the transmitter for a bit stream, through its own interleaver, as +-1 soft
// values in fetch order, one interleaver block at a time.
std::vector<float> transmitCodeBits(int mode, const std::vector<int>& bits) {
  auto ctx = std::make_unique<ModemContext>();
  Transmitter tx(*ctx);
  tx.resetEncoder();
  const ModeParams& p = modeParams(mode);
  TxInterleaver il;
  il.setup(mode);
  std::vector<float> out;
  for (int bit : bits) {
    int a = bit, b = 0;
    if (p.coded) {
      const auto ab = tx.encode(bit);
      a = ab[0];
      b = ab[1];
    }
    for (int r = 0; r < (p.coded ? p.repeat : 0); ++r) {
      il.load(a);
      il.load(b);
    }
    if (il.full())
      while (il.fill() > 0) out.push_back(il.fetch() ? -1.0f : 1.0f);
  }
  return out;
}

std::vector<int> bitsOf(const std::vector<uint8_t>& bytes) {
  std::vector<int> bits;
  for (uint8_t b : bytes)
    for (int i = 7; i >= 0; --i) bits.push_back((b >> i) & 1);
  return bits;
}

class DataDecoderChain : public ::testing::TestWithParam<int> {};

// Random bytes, coded and interleaved by the transmitter's pieces, fed block by block as the
// demodulator would, come out of the byte sink unchanged after the start-up skip.
TEST_P(DataDecoderChain, DecodesTransmittedBlocksByteExact) {
  const int mode = GetParam();
  const ModeParams& p = modeParams(mode);
  std::mt19937 rng(mode);
  std::vector<uint8_t> message(mode <= kMode150Long ? 40 : 300);
  for (auto& b : message) b = static_cast<uint8_t>(rng());
  std::vector<int> bits = bitsOf(message);
  // Enough zeros to flush the decoder and fill the last interleaver block.
  const int block = p.blockBits;
  const int total = ((static_cast<int>(bits.size()) + 143) / block + 2) * block;
  bits.resize(total, 0);
  const std::vector<float> soft = transmitCodeBits(mode, bits);

  Harness h;
  DataDecoder dec(*h.ctx);
  dec.configureBuffers(mode);
  dec.restart(mode);
  const int perStep = static_cast<int>(soft.size()) * chunkDataBits(mode) / total;
  int reads = 0;
  for (size_t i = 0; i < soft.size(); i += perStep) {
    for (int k = 0; k < perStep; ++k) dec.writeSoft(soft[i + k]);
    reads += dec.endBlock();
  }
  // Every block but the last has been decoded; the zeros cover the lag.
  ASSERT_GE(h.bytes.size(), message.size());
  EXPECT_EQ(std::vector<uint8_t>(h.bytes.begin(), h.bytes.begin() + message.size()), message);
  EXPECT_EQ(h.dataStateMarkers, 1);
  ASSERT_FALSE(h.lines.empty());
  EXPECT_NE(h.lines[0].find(": Demod RX State\r\n"), std::string::npos);
  EXPECT_EQ(reads, total / block - 1);
}

INSTANTIATE_TEST_SUITE_P(CodedModes, DataDecoderChain, ::testing::Range(0, 13));

TEST(DataDecoder, FirstFullBufferStartsDecodingAndBuffersAlternate) {
  Harness h;
  DataDecoder dec(*h.ctx);
  dec.configureBuffers(kMode2400Short);
  dec.restart(kMode2400Short);
  auto step = [&] {
    for (int i = 0; i < 960; ++i) dec.writeSoft(1.0f);
    return dec.endBlock();
  };
  EXPECT_FALSE(step());
  EXPECT_FALSE(step());
  EXPECT_FALSE(dec.decodingStarted());
  EXPECT_FALSE(step());  // buffer 0 full: switch, nothing decoded yet
  EXPECT_TRUE(dec.decodingStarted());
  EXPECT_EQ(dec.writeSelect(), 1);
  EXPECT_EQ(dec.readSelect(), 0);
  EXPECT_EQ(h.dataStateMarkers, 1);
  EXPECT_FALSE(step());
  EXPECT_FALSE(step());
  EXPECT_TRUE(step());  // buffer 0 read out: carrier-detect decision due
  EXPECT_EQ(dec.readSelect(), 1);
  EXPECT_EQ(dec.writeSelect(), 0);
  EXPECT_EQ(h.dataStateMarkers, 1);
}

TEST(DataDecoder, UncodedBypassHasNoSkipAndNoDataStateMarkerButCarrierDecisions) {
  Harness h;
  DataDecoder dec(*h.ctx);
  dec.configureBuffers(kMode4800Uncoded);
  dec.restart(kMode4800Uncoded);
  for (int bit : {0, 1, 0, 0, 0, 0, 0, 1}) dec.putUncodedBit(bit);
  // No de-interleaver is read, but the carrier decision is still due after every interleaver
  // block's worth of frames (three).
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(dec.endBlock(), i % 3 == 0) << i;
  EXPECT_EQ(h.bytes, std::vector<int>{0x41});
  EXPECT_EQ(h.dataStateMarkers, 0);
  EXPECT_TRUE(h.lines.empty());
}

TEST(DataDecoder, RepetitionsAreSummedBeforeDecoding) {
  // At 150 bit/s one strong repetition outvotes three weak wrong ones.
  const int mode = kMode150Short;
  std::vector<int> bits(modeParams(mode).blockBits * 4, 0);
  std::mt19937 rng(3);
  for (size_t i = 0; i < 40; ++i) bits[i] = static_cast<int>(rng() & 1);
  std::vector<float> soft = transmitCodeBits(mode, bits);
  // In fetch order the repetitions are scattered; mark them by de-interleaving positions.
  Deinterleaver order;
  order.configure(mode);
  TxInterleaver il;
  il.setup(mode);
  for (int i = 0; i < il.blockSize(); ++i) il.load(i);
  std::vector<int> loadIndexOfFetch;
  for (int i = 0; i < il.blockSize(); ++i) loadIndexOfFetch.push_back(il.fetch());
  for (size_t i = 0; i < soft.size(); ++i) {
    const int loadIndex = loadIndexOfFetch[i % il.blockSize()];
    const int repetition = (loadIndex / 2) % 4;
    soft[i] = repetition == 0 ? 4.0f * soft[i] : -0.5f * soft[i];
  }
  Harness h;
  DataDecoder dec(*h.ctx);
  dec.configureBuffers(mode);
  dec.restart(mode);
  for (size_t i = 0; i < soft.size(); i += 240) {
    for (int k = 0; k < 240; ++k) dec.writeSoft(soft[i + k]);
    dec.endBlock();
  }
  std::vector<int> decoded;
  for (int byte : h.bytes)
    for (int i = 7; i >= 0; --i) decoded.push_back((byte >> i) & 1);
  ASSERT_GE(decoded.size(), 40u);
  EXPECT_EQ(std::vector<int>(decoded.begin(), decoded.begin() + 40), std::vector<int>(bits.begin(), bits.begin() + 40));
}

}  // namespace
}  // namespace rqvel

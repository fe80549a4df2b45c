// Whole transmissions: bit stream, step and block counts, events, refusals, framing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <thread>

#include "modem/tx/frame_async.h"
#include "modem/tx/transmit_launcher.h"
#include "support/tx_capture.h"

namespace rqvel {
namespace {

using test::TxCapture;

// "Dec-15-2026 14:32:10: <body>\r\n", as every event line reads.
bool stampedLine(const std::string& text, const std::string& body) {
  static const std::regex stamp(R"(^[A-Z][a-z]{2}-\d\d-\d{4} \d\d:\d\d:\d\d: )");
  std::smatch m;
  return std::regex_search(text, m, stamp) && text.substr(m.length()) == body + "\r\n";
}

struct WholeCase {
  DataRateMode mode;
  int ringBits;
  int dataSteps;  // steps of data actually sent: whole chunks of the ring
};

TEST(Transmission, OneByteSyncEomCounts) {
  // 1 byte: 8 + 32 + 176 + one block of fill bits; whole chunks are sent, the rest dropped.
  // At 2400 bit/s that is exactly one interleaver block; at 75 bit/s the end-of-message
  // pattern and flush alone span several blocks.
  const std::vector<WholeCase> cases = {
      {kMode2400Short, 1656, 3},
      {kMode2400Long, 11736, 24},
      {kMode75Short, 8 + 32 + 176 + 45, 17},
      {kMode600Long, 8 + 32 + 176 + 2880, 25},
      {kMode4800Uncoded, 8 + 32 + 176 + 2880, 3},
  };
  for (const auto& c : cases) {
    const char* name = modeParams(c.mode).name;
    TxCapture cap(c.mode);
    ASSERT_TRUE(cap.run(TxVariant::SyncEom, {0x41}));
    const int frames = cap.modem->transmitter().preambleFrames();
    EXPECT_EQ(frames, isLongInterleave(c.mode) ? 24 : 3) << name;
    EXPECT_EQ(cap.modem->transmitter().ringWriteIndex(), c.ringBits) << name;
    // F runs of preamble (the last also sends data step 1), the other data steps, one run that
    // ends the data, four drain runs.
    EXPECT_EQ(cap.steps, frames + (c.dataSteps - 1) + 1 + 4) << name;
    EXPECT_EQ(cap.symbols.size(), 8u + static_cast<size_t>(frames + c.dataSteps) * kSymbolsPerStep + 8u) << name;
    const int samples = 32 + (frames + c.dataSteps) * 1920 + 32;
    EXPECT_EQ(static_cast<int>(cap.blocks.size()), (samples + 1919) / 1920) << name;
    // The tail of the last block is silence.
    const auto y = cap.samples();
    for (size_t i = samples; i < y.size(); ++i) ASSERT_EQ(y[i], 0.0f) << name;
  }
}

TEST(Transmission, EventsInOrderAndTwoInARow) {
  TxCapture cap(kMode2400Short);
  ASSERT_TRUE(cap.run(TxVariant::SyncEom, {1, 2, 3}));
  const size_t firstSymbols = cap.symbols.size();
  ASSERT_TRUE(cap.run(TxVariant::SyncEom, {1, 2, 3}));
  ASSERT_EQ(cap.events.size(), 4u);
  EXPECT_EQ(cap.events[0].code, EV_TX_START);
  EXPECT_EQ(cap.events[1].code, EV_TX_DONE);
  EXPECT_EQ(cap.events[2].code, EV_TX_START);
  EXPECT_EQ(cap.events[3].code, EV_TX_DONE);
  // The same message gives the same symbols the second time (the interleaver positions run
  // on but a full block is always permuted alike).
  ASSERT_EQ(cap.symbols.size(), 2 * firstSymbols);
  for (size_t i = 0; i < firstSymbols; ++i) ASSERT_EQ(cap.symbols[i], cap.symbols[firstSymbols + i]) << i;
}

TEST(Transmission, DoneOnlyAfterFourEmptyDrainSteps) {
  TxCapture cap(kMode2400Short);
  ModemCore& m = *cap.modem;
  const uint8_t msg[] = {0x41};
  ASSERT_TRUE(m.beginTransmit(TxVariant::SyncEom, msg, 1));
  while (m.txState() != TX_DRAINING) m.transmitStep();
  // Blocks still queued: draining waits however often it runs.
  for (int i = 0; i < 10; ++i) m.transmitStep();
  EXPECT_EQ(m.txState(), TX_DRAINING);
  while (float* b = m.takeTxBlock()) m.releaseTxBlock(b);
  for (int i = 0; i < 3; ++i) {
    m.transmitStep();
    EXPECT_EQ(m.txState(), TX_DRAINING) << i;
  }
  m.transmitStep();
  EXPECT_EQ(m.txState(), TX_IDLE);
  EXPECT_EQ(cap.events.back().code, EV_TX_DONE);
}

TEST(Transmission, SyncNoEomHasNoEndOfMessagePattern) {
  TxCapture eom(kMode2400Short), noe(kMode2400Short);
  ASSERT_TRUE(eom.run(TxVariant::SyncEom, {0xAA}));
  ASSERT_TRUE(noe.run(TxVariant::SyncNoEom, {0xAA}));
  EXPECT_EQ(eom.modem->transmitter().ringWriteIndex() - noe.modem->transmitter().ringWriteIndex(), 32);
}

TEST(Transmission, RefusesAMessageLargerThanTheRing) {
  TxCapture cap(kMode2400Long);
  std::vector<uint8_t> big((400000 - 32 - 176 - 11520) / 8 + 1, 0x55);
  EXPECT_FALSE(cap.run(TxVariant::SyncEom, big));
  ASSERT_EQ(cap.events.size(), 1u);  // no EV_TX_START: the radio is never keyed for it
  EXPECT_EQ(cap.events[0].code, EV_TEXT);
  EXPECT_EQ(cap.events[0].text, "Interleaver Flush ERROR! In pointer 400008\r\n");
  EXPECT_TRUE(cap.blocks.empty());
  // One byte less fits, and the transmitter is free again after the refusal.
  big.pop_back();
  EXPECT_TRUE(cap.modem->beginTransmit(TxVariant::SyncEom, big.data(), static_cast<int>(big.size())));
}

TEST(Transmission, NothingHappensWithoutDataOrEnable) {
  TxCapture cap(kMode2400Short);
  const uint8_t b = 1;
  EXPECT_FALSE(cap.modem->beginTransmit(TxVariant::SyncEom, &b, 0));
  cap.modem->setTxEnable(false);
  EXPECT_FALSE(cap.modem->beginTransmit(TxVariant::SyncEom, &b, 1));
  cap.modem->transmitSyncEom(&b, 1);  // returns at once
  EXPECT_TRUE(cap.events.empty());
}

TEST(Transmission, RequestWhileRunningIsRefusedAndLeavesTheRunningOneAlone) {
  TxCapture ref(kMode2400Short), cap(kMode2400Short);
  ASSERT_TRUE(ref.run(TxVariant::SyncEom, {7, 8, 9}));
  ModemCore& m = *cap.modem;
  const uint8_t msg[] = {7, 8, 9};
  ASSERT_TRUE(m.beginTransmit(TxVariant::SyncEom, msg, 3));
  m.transmitStep();
  const uint8_t other[] = {1};
  EXPECT_FALSE(m.beginTransmit(TxVariant::SyncEom, other, 1));
  m.setTxMode(kMode75Long);  // ignored while transmitting
  EXPECT_EQ(m.txMode(), kMode2400Short);
  while (m.txState() != TX_IDLE) {
    m.transmitStep();
    while (float* b = m.takeTxBlock()) m.releaseTxBlock(b);
  }
  ASSERT_EQ(cap.events.size(), 3u);
  EXPECT_EQ(cap.events[1].code, EV_TEXT);
  EXPECT_NE(cap.events[1].text.find("refused"), std::string::npos);
  EXPECT_EQ(cap.symbols, ref.symbols);
  m.setTxMode(kMode75Long);  // takes effect once idle
  EXPECT_EQ(m.txMode(), kMode75Long);
}

TEST(FrameAsync, KnownFrames) {
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
      {"A", {0xFF, 0x41, 0x40, 0x02}},
      {"AB", {0xFF, 0x41, 0x48, 0x50, 0x02}},
  };
  for (const auto& [text, expected] : cases) {
    auto framed = frameAsync(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    ASSERT_TRUE(framed);
    EXPECT_EQ(*framed, expected) << text;
  }
}

TEST(FrameAsync, CapacityIsExactAndNeverExceeded) {
  std::vector<uint8_t> max(kAsyncMaxDataBytes, 'x');
  auto framed = frameAsync(max.data(), kAsyncMaxDataBytes);
  ASSERT_TRUE(framed);
  EXPECT_EQ(framed->size(), static_cast<size_t>(kAsyncFrameBufferBytes));
  max.push_back('y');
  EXPECT_FALSE(frameAsync(max.data(), kAsyncMaxDataBytes + 1));
}

TEST(FrameAsync, BitsUnpackToStartDataStop) {
  // Unpack the frame MSB first and read every character back: start 0, data LSB first, stop 1.
  const std::string text = "Hi, 73!";
  auto framed = frameAsync(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
  ASSERT_TRUE(framed);
  std::vector<int> bits;
  for (size_t i = 1; i < framed->size(); ++i)
    for (int b = 7; b >= 0; --b) bits.push_back(((*framed)[i] >> b) & 1);
  for (size_t c = 0; c < text.size(); ++c) {
    ASSERT_EQ(bits[10 * c], 0);
    int value = 0;
    for (int b = 0; b < 8; ++b) value |= bits[10 * c + 1 + b] << b;
    EXPECT_EQ(value, static_cast<uint8_t>(text[c]));
    ASSERT_EQ(bits[10 * c + 9], 1);
  }
}

// A consumer thread that plays blocks as the audio thread would (fast).
struct Player {
  explicit Player(ModemCore& m) : modem(m), thread([this] {
    while (!stop) {
      while (float* b = modem.takeTxBlock()) {
        ++blocks;
        modem.releaseTxBlock(b);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }) {}
  ~Player() {
    stop = true;
    thread.join();
  }
  ModemCore& modem;
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread thread;
};

TEST(TransmitLauncher, RunsEachFramingAndRefusesOverlap) {
  for (FramingMode framing : {SYNC_NOE, SYNC_EOM, ASYNC_EOM}) {
    auto modem = std::make_unique<ModemCore>();
    std::mutex mu;
    std::vector<unsigned> codes;
    std::vector<std::string> texts;
    modem->setEventSink([&](unsigned code, const float* p) {
      std::lock_guard lock(mu);
      codes.push_back(code);
      if (code == EV_TEXT) texts.push_back(eventText(p));
    });
    modem->setOutputBlockSize(1920);
    modem->setTxMode(kMode2400Short);
    modem->setTxEnable(true);
    Player player(*modem);
    TransmitLauncher launcher(*modem);
    const std::string text = "HELLO";
    launcher.startTransmit(framing, reinterpret_cast<const uint8_t*>(text.data()), 5);
    launcher.startTransmit(framing, reinterpret_cast<const uint8_t*>(text.data()), 5);
    launcher.wait();
    std::lock_guard lock(mu);
    // The overlapping request is refused at once, possibly before the first thread starts.
    ASSERT_EQ(codes.size(), 3u) << framing;
    std::vector<unsigned> txCodes;
    for (unsigned c : codes)
      if (c != EV_TEXT) txCodes.push_back(c);
    EXPECT_EQ(txCodes, (std::vector<unsigned>{EV_TX_START, EV_TX_DONE}));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(stampedLine(texts[0], "Transmit refused: a transmission is already running")) << texts[0];
    EXPECT_EQ(player.blocks.load(), 7);
  }
}

TEST(TransmitLauncher, EmptySendsNothingAndFs1052SaysItSendsNothing) {
  auto modem = std::make_unique<ModemCore>();
  std::vector<unsigned> codes;
  std::vector<std::string> texts;
  modem->setEventSink([&](unsigned code, const float* p) {
    codes.push_back(code);
    if (code == EV_TEXT) texts.push_back(eventText(p));
  });
  modem->setTxEnable(true);
  TransmitLauncher launcher(*modem);
  const uint8_t b = 'x';
  EXPECT_FALSE(launcher.startTransmit(SYNC_EOM, &b, 0));
  EXPECT_TRUE(codes.empty());
  // Each message refused in FS1052_BRD is said once, and the radio is never keyed for it.
  EXPECT_FALSE(launcher.startTransmit(FS1052_BRD, &b, 1));
  EXPECT_FALSE(launcher.startTransmit(FS1052_BRD, &b, 1));
  launcher.wait();
  EXPECT_EQ(codes, (std::vector<unsigned>{EV_TEXT, EV_TEXT}));
  for (const std::string& text : texts) EXPECT_TRUE(stampedLine(text, "FS1052_BRD: nothing is transmitted")) << text;
}

// Every refusal is an event line like any other: time-stamped.
TEST(TransmitLauncher, RefusalLinesCarryTheTimeStamp) {
  struct Case {
    const char* name;
    DataRateMode mode;
    FramingMode framing;
    std::size_t length;
    const char* says;
  };
  const Case cases[] = {
      {"query mode", kModeQueryShort, SYNC_EOM, 5, "Transmit refused: QUERY SHORT carries no data"},
      {"async too long", kMode2400Short, ASYNC_EOM, kAsyncMaxDataBytes + 1,
       "ASYNC message of 33583 bytes refused: at most 33582 bytes fit one transmission"},
      {"fs1052", kMode2400Short, FS1052_BRD, 5, "FS1052_BRD: nothing is transmitted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto modem = std::make_unique<ModemCore>();
    std::vector<std::string> texts;
    modem->setEventSink([&](unsigned code, const float* p) {
      if (code == EV_TEXT) texts.push_back(eventText(p));
    });
    modem->setTxMode(c.mode);
    modem->setTxEnable(true);
    TransmitLauncher launcher(*modem);
    const std::vector<uint8_t> msg(c.length, 'z');
    launcher.startTransmit(c.framing, msg.data(), static_cast<int>(msg.size()));
    launcher.wait();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(stampedLine(texts[0], c.says)) << texts[0];
  }
}

TEST(TransmitLauncher, AsyncMessageTooLongIsRefusedWhole) {
  auto modem = std::make_unique<ModemCore>();
  std::vector<std::string> texts;
  std::vector<unsigned> codes;
  modem->setEventSink([&](unsigned code, const float* p) {
    codes.push_back(code);
    if (code == EV_TEXT) texts.push_back(eventText(p));
  });
  modem->setTxEnable(true);
  TransmitLauncher launcher(*modem);
  std::vector<uint8_t> msg(kAsyncMaxDataBytes + 1, 'z');
  launcher.startTransmit(ASYNC_EOM, msg.data(), static_cast<int>(msg.size()));
  launcher.wait();
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0], EV_TEXT);
  EXPECT_NE(texts[0].find("33583"), std::string::npos);
}

}  // namespace
}  // namespace rqvel

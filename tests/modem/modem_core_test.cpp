// ModemCore as a whole: mode table, names, stepping, setters, state after construction.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "modem/modem_core.h"

namespace rqvel {
namespace {

TEST(ModeTable, NamesCodesAndSizes) {
  // blockBits counts the user bits of one interleaver block, stepBits those of one transmit step;
  // both are 0 for the two query modes.
  struct Row {
    DataRateMode mode;
    const char* name;
    const char* code;
    int blockBits, stepBits;
  };
  const std::vector<Row> rows = {
      {0, "75 BPS SHORT", "75S", 45, 15},         {1, "75 BPS LONG", "75L", 360, 15},
      {2, "150 BPS SHORT", "150S", 90, 30},       {3, "150 BPS LONG", "150L", 720, 30},
      {4, "300 BPS SHORT", "300S", 180, 60},      {5, "300 BPS LONG", "300L", 1440, 60},
      {6, "600 BPS SHORT", "600S", 360, 120},     {7, "600 BPS LONG", "600L", 2880, 120},
      {8, "1200 BPS SHORT", "1200S", 720, 240},   {9, "1200 BPS LONG", "1200L", 5760, 240},
      {10, "2400 BPS SHORT", "2400S", 1440, 480}, {11, "2400 BPS LONG", "2400L", 11520, 480},
      {12, "2400 BPS VOICE", "2400V", 1440, 480}, {13, "4800 BPS UNCODED", "4800U", 2880, 960},
      {14, "QUERY SHORT", "MQUERYS", 0, 0},       {15, "QUERY LONG", "MQUERYL", 0, 0},
  };
  auto modem = std::make_unique<ModemCore>();
  for (const Row& r : rows) {
    EXPECT_STREQ(modem->modeName(r.mode), r.name);
    EXPECT_EQ(modeFromCode(r.code), r.mode);
    EXPECT_EQ(blockDataBits(r.mode), r.blockBits) << r.name;
    EXPECT_EQ(chunkDataBits(r.mode), r.stepBits) << r.name;
    // The step is the data rate times 0.2 s and a block is a whole number of steps.
    if (r.stepBits) {
      // For 2400 BPS LONG a step is 2400 x 0.2 = 480 bits and 11520 / 480 = 24 steps; SHORT has
      // 1440 / 480 = 3. The guard above keeps the query rows from dividing by zero.
      EXPECT_EQ(r.blockBits % r.stepBits, 0) << r.name;
      EXPECT_EQ(r.blockBits / r.stepBits, isLongInterleave(r.mode) ? 24 : 3) << r.name;
    }
  }
  // Modes outside the table, on either side, give size 0, and an unknown code gives -1.
  EXPECT_EQ(blockDataBits(16), 0);
  EXPECT_EQ(chunkDataBits(-1), 0);
  EXPECT_EQ(modeFromCode("2400X"), -1);
}

// modeName() leaves its stored text alone for a mode outside the table, so the caller gets the
// name from the last valid call and not a null pointer.
TEST(ModeTable, NameOfAnInvalidModeKeepsThePreviousText) {
  auto modem = std::make_unique<ModemCore>();
  EXPECT_STREQ(modem->modeName(11), "2400 BPS LONG");
  EXPECT_STREQ(modem->modeName(16), "2400 BPS LONG");
  EXPECT_STREQ(modem->modeName(-3), "2400 BPS LONG");
}

TEST(ModeTable, Stepping) {
  // The index is the current mode. Stepping normally moves by 2 and so keeps the interleave: 7
  // (600 LONG) goes down to 5 and up to 9. The slowest pair stays put, voice (12) drops to 1200
  // SHORT (8) and uncoded (13) to 2400 LONG (11).
  const int slower[] = {0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 11};
  // Both 2400 modes step up to 13, so 12 (voice) is never reached by stepping; 13 is the top and
  // stays.
  const int faster[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 13, 13, 13};
  // SHORT and LONG swap within each pair, while 12 and 13 have no partner and return themselves.
  const int other[] = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 12, 13};
  for (int m = 0; m < 14; ++m) {
    EXPECT_EQ(txModeSlower(m), slower[m]) << m;
    EXPECT_EQ(txModeFaster(m), faster[m]) << m;
    EXPECT_EQ(txModeOtherInterleave(m), other[m]) << m;
  }
  // Query modes and numbers outside the table come back unchanged.
  for (int m : {14, 15, 42}) {
    EXPECT_EQ(txModeSlower(m), m);
    EXPECT_EQ(txModeFaster(m), m);
    EXPECT_EQ(txModeOtherInterleave(m), m);
  }
}

TEST(ModemCore, StateAfterConstruction) {
  auto modem = std::make_unique<ModemCore>();
  EXPECT_EQ(modem->rxMode(), 5);
  EXPECT_STREQ(modem->getStatusText(), "IDLE");
  EXPECT_FALSE(modem->isReceiving());
  EXPECT_STREQ(modem->getRxModeName(), "300 BPS LONG");
  EXPECT_FALSE(modem->txEnable());
  EXPECT_FALSE(modem->rxEnable());
  EXPECT_EQ(modem->txState(), 0);
}

TEST(ModemCore, SettersKeepTheirRanges) {
  auto modem = std::make_unique<ModemCore>();
  // Each pair is a squelch level and the preamble error limit it brings with it. The limit does
  // not simply rise or fall with the level: 7 gives 4, 8 gives 6, 9 gives 5 and 10 gives 4 again.
  const std::vector<std::pair<float, float>> squelch = {{9.0f, 5.0f}, {10.0f, 4.0f}, {7.0f, 4.0f}, {8.0f, 6.0f}};
  for (auto [level, limit] : squelch) {
    modem->setSquelchLevel(level);
    EXPECT_EQ(modem->squelchLevel(), level);
    EXPECT_EQ(modem->preambleErrorLimit(), limit) << "after squelch " << level;
  }
  modem->setAgcMode(2);
  modem->setAgcMode(3);
  modem->setAgcMode(-1);
  // Out-of-range values are ignored and not clamped: clamping -1 to 0 would have replaced the 2.
  EXPECT_EQ(modem->getAgcMode(), 2);
  modem->setOptionPmag(1);
  modem->setOptionPmag(2);
  EXPECT_EQ(modem->options().pmag.load(), 1);
}

TEST(ModemCore, TakeTxBlockWaitsForTxEnable) {
  auto modem = std::make_unique<ModemCore>();
  modem->setOutputBlockSize(1920);
  modem->setTxEnable(true);
  const uint8_t b = 1;
  ASSERT_TRUE(modem->beginTransmit(TxVariant::SyncEom, &b, 1));
  for (int i = 0; i < 3; ++i) modem->transmitStep();
  ASSERT_GT(modem->queuedTxBlocks(), 0u);
  modem->setTxEnable(false);
  // A block is queued, as just asserted, so the null comes from the disabled transmitter and not
  // from an empty queue.
  EXPECT_EQ(modem->takeTxBlock(), nullptr);
  modem->setTxEnable(true);
  float* block = modem->takeTxBlock();
  EXPECT_NE(block, nullptr);
  // A block that was taken has to be handed back to the modem it came from.
  modem->releaseTxBlock(block);
}

TEST(ModemCore, DiscardedOutputLetsATransmissionEndWithNoConsumer) {
  auto modem = std::make_unique<ModemCore>();
  int done = 0;
  modem->setEventSink([&](unsigned code, const float*) { done += code == EV_TX_DONE; });
  modem->setTxEnable(true);
  const uint8_t b = 1;
  ASSERT_TRUE(modem->beginTransmit(TxVariant::SyncEom, &b, 1));
  // These steps run with nobody taking blocks, so the output has no consumer when discarding is
  // switched on.
  for (int i = 0; i < 8; ++i) modem->transmitStep();
  modem->discardTxOutput(true);
  // The loop is bounded, so a transmission that never ends fails the check below instead of
  // hanging the test.
  for (int i = 0; i < 8 && modem->txState() != 0; ++i) modem->transmitStep();
  EXPECT_EQ(modem->txState(), 0);
  // The completion event must come exactly once, even though the output was thrown away.
  EXPECT_EQ(done, 1);
  EXPECT_EQ(modem->queuedTxBlocks(), 0u);
}

TEST(ModemCore, InstancesAreIndependent) {
  auto a = std::make_unique<ModemCore>();
  auto b = std::make_unique<ModemCore>();
  a->setTxMode(kMode75Long);
  a->setCarrierFrequency(1500);
  EXPECT_EQ(b->txMode(), kMode2400Short);
  EXPECT_EQ(b->carrierFrequency(), 1800);
  a->modeName(3);
  // Mode 99 is invalid, so b returns its own stored text; were that buffer shared, it would now
  // hold the name a has just looked up.
  EXPECT_STRNE(b->modeName(99), "150 BPS LONG");
}

TEST(ModemCore, StampedEventLinesTakeTheirTimeFromTheModemsOwnSource) {
  // One modem stamps with a position in a recording, the other keeps the UTC wall clock.
  auto recording = std::make_unique<ModemCore>();
  auto station = std::make_unique<ModemCore>();
  std::vector<std::string> recordingLines, stationLines;
  // Builds an event sink that appends to the given vector by reference. Sentinel payloads are
  // filtered out before eventText() is called, and each text is copied into a string of its own.
  auto collect = [](std::vector<std::string>& lines) {
    return [&lines](unsigned code, const float* payload) {
      if (code == EV_TEXT && !isEventSentinel(payload)) lines.emplace_back(eventText(payload));
    };
  };
  recording->setEventSink(collect(recordingLines));
  station->setEventSink(collect(stationLines));
  recording->setTimestampSource([] { return std::string("00:01:23.4"); });
  recording->resetReceiver();
  station->resetReceiver();
  // A receiver reset produces exactly one text line, so the line can be compared as a whole.
  ASSERT_EQ(recordingLines.size(), 1u);
  EXPECT_EQ(recordingLines[0], "00:01:23.4: Modem Reset\r\n");
  ASSERT_EQ(stationLines.size(), 1u);
  // The wall clock's value is not known in advance, so only its form is checked: month
  // abbreviation, two-digit day, four-digit year and time. regex_match() must cover the whole
  // line, including the CR LF.
  EXPECT_TRUE(std::regex_match(stationLines[0], std::regex("[A-Z][a-z]{2}-\\d{2}-\\d{4} \\d{2}:\\d{2}:\\d{2}: Modem Reset\r\n")))
      << stationLines[0];
}

}  // namespace
}  // namespace rqvel

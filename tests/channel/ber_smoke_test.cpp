// A short BER run of the whole chain (transmitter, channel simulator, receiver): a smoke test;
// the real figures come from the rqvel-ber benchmark.
#include <gtest/gtest.h>

#include "ber/ber_link.h"
#include "ber/ber_stats.h"
#include "modem/mode_table.h"
#include "modem/modem_context.h"

namespace rqvel::ber {
namespace {

struct SmokeCase {
  const char* channel;
  double snrDb;
};

class BerSmokeTest : public ::testing::TestWithParam<SmokeCase> {};

TEST_P(BerSmokeTest, ShortInterleave2400GetsThrough) {
  const SmokeCase c = GetParam();
  LinkSettings settings{kMode2400Short, *parseChannel(c.channel, 9600), defaultDataSeconds(kMode2400Short)};
  settings.channel.snrDb = c.snrDb;
  const PointResult r = runPoint(settings, 60000, 1000000, 17);
  EXPECT_EQ(r.lost, 0) << c.channel;
  EXPECT_LT(r.ber(), 1e-3) << c.channel << " " << c.snrDb << " dB: " << r.bitErrors << " errors in " << r.bits << " bits";
  EXPECT_GT(r.meanSecondsToSync(), 0.0);
  EXPECT_LT(r.meanSecondsToSync(), 2.0) << "a short preamble lasts 0.6 s";
}

std::string channelName(const ::testing::TestParamInfo<SmokeCase>& info) { return info.param.channel; }

INSTANTIATE_TEST_SUITE_P(Channels, BerSmokeTest, ::testing::Values(SmokeCase{"awgn", 15.0}, SmokeCase{"poor", 25.0}),
                         channelName);

// Links that once lost messages to a receiver fault rather than to the channel: every message
// must arrive. 75 BPS LONG on `poor`: the symbol-timing follower walked the window after the
// fading paths until the signal left it (16 of 417 messages lost at 14 dB).
struct LinkCase {
  const char* name;
  DataRateMode mode;
  const char* channel;
  double snrDb;
  int messages;
};

class NoMessageLost : public ::testing::TestWithParam<LinkCase> {};

TEST_P(NoMessageLost, EveryMessageArrives) {
  const LinkCase c = GetParam();
  LinkSettings settings{c.mode, *parseChannel(c.channel, 9600), defaultDataSeconds(c.mode)};
  settings.channel.snrDb = c.snrDb;
  settings.sampleRate = 9600;  // the modem's rate straight through: a quarter of the time
  const uint64_t bitsPerMessage = runMessage(settings, 1).bits;
  const PointResult r = runPoint(settings, bitsPerMessage * c.messages, ~0ull, 23);
  EXPECT_EQ(r.messages, c.messages);
  EXPECT_EQ(r.lost, 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Receiver, NoMessageLost,
                         ::testing::Values(LinkCase{"Walsh75OnPoor", kMode75Long, "poor", 14.0, 40}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// A few messages on a fixed seed: none lost, and under maxBer over all their bits.
void expectMessagesThrough(const LinkSettings& settings, int messages, uint64_t seed, double maxBer = 1e-3) {
  const uint64_t bitsPerMessage = runMessage(settings, 1).bits;
  const PointResult r = runPoint(settings, bitsPerMessage * messages, ~0ull, seed);
  EXPECT_EQ(r.lost, 0);
  EXPECT_LT(r.ber(), maxBer) << r.bitErrors << " errors in " << r.bits << " bits";
}

// 300 BPS LONG on the standard's 5 ms / 5 Hz channel: the echo is 12 symbols, beyond the
// adaptive DFE's 8-symbol feedback line, and that equaliser left 176 bit errors in these four
// messages (7.6e-3); equalised from a channel estimate they come through clean.
TEST(BerLink, LongEchoAt300BitsPerSecond) {
  LinkSettings settings{kMode300Long, *parseChannel("5ms5hz", 9600), defaultDataSeconds(kMode300Long)};
  settings.channel.snrDb = 9.0;
  expectMessagesThrough(settings, 4, 2);
}

// 150 BPS LONG on 5 ms / 5 Hz at 0 dB (the row asks for 5 dB), as users run it (48000/s, AGC):
// a fit window placed with the response at its very edge, channel estimates taken one probe
// group at a time, and a delay profile that shrank after every fade lost two of these three
// messages.
TEST(BerLink, LongEchoAt150BitsPerSecondBelowItsRow) {
  LinkSettings settings{kMode150Long, *parseChannel("5ms5hz", 48000), defaultDataSeconds(kMode150Long)};
  settings.channel.snrDb = 0.0;
  expectMessagesThrough(settings, 3, 5);
}

// The channel-estimate equaliser on `poor` at 1200 BPS LONG, 8 dB (3 dB below the row): the
// window sat with the response at its end and the timing moved it out, and the soft bits
// trusted estimates that a fade had spoilt; the fourth of these messages was lost.
TEST(BerLink, EstimateEqualiserKeepsEveryMessageOnPoor) {
  LinkSettings settings{kMode1200Long, *parseChannel("poor", 48000), defaultDataSeconds(kMode1200Long)};
  settings.channel.snrDb = 8.0;
  settings.equaliser = kEqualiserChannelEstimate;
  expectMessagesThrough(settings, 4, 7);
}

// 4800 BPS UNCODED on 2 ms / 0.5 Hz at 25 dB (2 dB below the row), as users run it. The
// adaptive DFE left 3.5e-3 in these four messages; equalised from channel estimates with hard
// decisions fed back, a fade's wrong decisions spoilt the fits and whole frames failed (1.4e-2).
TEST(BerLink, UncodedThroughSlowFades) {
  LinkSettings settings{kMode4800Uncoded, *parseChannel("2ms0.5hz", 48000), defaultDataSeconds(kMode4800Uncoded)};
  settings.channel.snrDb = 25.0;
  expectMessagesThrough(settings, 4, 1, 2e-3);
}

// Single messages, as users run them (48000/s, AGC), that a receiver fault once spoilt and that
// must now arrive whole.
struct MendedMessage {
  const char* name;
  DataRateMode mode;
  const char* channel;
  double snrDb;
  uint64_t seed;
};

class MendedMessages : public ::testing::TestWithParam<MendedMessage> {};

TEST_P(MendedMessages, ArriveWhole) {
  const MendedMessage c = GetParam();
  LinkSettings settings{c.mode, *parseChannel(c.channel, 48000), defaultDataSeconds(c.mode)};
  settings.channel.snrDb = c.snrDb;
  const MessageResult m = runMessage(settings, c.seed);
  EXPECT_TRUE(m.synced);
  EXPECT_TRUE(m.eomFound);
  EXPECT_EQ(m.bitErrors, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Receiver, MendedMessages,
    ::testing::Values(
        // The count fields of the long preamble's first frames were misread (22, 22, 4, 10 on
        // frames 23 to 20): the receiver joined on frame 18 and abandoned the message for too
        // short a countdown.
        MendedMessage{"LongPreambleJoinedThroughMisreadCounts", kMode75Long, "5ms5hz", 0.0, 5 * 1000003ull + 34},
        // The mode fields of frames 23 and 21 both read 1200 BPS LONG; the receiver synced on that
        // mode and counted mode errors until it gave up, too late to sync again.
        MendedMessage{"LongPreambleSyncedOnAMisreadModeTakesItsOwn", kMode75Long, "5ms5hz", 0.0, 1000161},
        // Frames 22 to 18 read 21, 22, 21 (as 300 BPS LONG), 19, 18: synced on the last two and
        // given up for 18 counted frames; the misread frames before them were heard too.
        MendedMessage{"LongPreambleCountsTheMisreadFramesItHeard", kMode75Long, "5ms5hz", 0.0, 1002167},
        // Its first frames gave a false 1200 BPS SHORT sync; when that reception ended, the
        // preamble was joined at 14 and given up for too short a countdown, although 13 of its
        // frames confirmed it.
        MendedMessage{"LongPreambleJoinedLateAfterAFalseSync", kMode75Long, "5ms5hz", 2.0, 3000446},
        // Two countdown frames in a row read 75 BPS LONG (its fields differ from 150 BPS LONG's in
        // D2 alone), and the receiver took that mode.
        MendedMessage{"ModeTakenOnTheWholeCountdownsEvidence", kMode150Long, "5ms5hz", 0.0, 4000335},
        // One path of the 5 ms echo was faded in the preamble's last 40 ms, where the channel
        // window was placed: the window left it outside, and its energy came back as interference
        // for the whole message (148 bit errors). Placed on the whole frame now.
        MendedMessage{"WindowPlacedWithBothPathsOfALongEcho", kMode300Long, "5ms5hz", 5.0, 1000122},
        // The echo of `poor` was faded at the preamble; the channel fits, held near 0 there by a
        // delay profile made of their own shrunk taps, never let it back (1165 bit errors). The
        // profile now also follows least-squares taps, which no prior holds down.
        MendedMessage{"FadedPathComesBackIntoTheDelayProfile", kMode600Long, "poor", 5.0, 1000153},
        // 300 BPS LONG on 5 ms / 5 Hz at -1 dB: the first path of the echo was faded through
        // the last preamble frame, and the window, centred on the second, left it just outside;
        // the fits never saw it, and the message was lost. A path found outside the window now
        // moves the window to take it in.
        MendedMessage{"WindowTakesInAnEchoThatWasFadedAtItsPlacement", kMode300Long, "5ms5hz", -1.0, 17000354},
        // 150 BPS LONG on 5 ms / 5 Hz at -5 dB: the echo left outside lay at the window's edge,
        // partly inside, and stood out strongly in no two frames in a row (70 bit errors); found
        // less strongly at the same lag in three frames in a row, it is taken in.
        MendedMessage{"WindowTakesInAnEchoAtItsEdge", kMode150Long, "5ms5hz", -5.0, 41000378},
        // 4800 BPS UNCODED on 2 ms / 0.5 Hz at 25 dB: decided on its first walk alone, whose last
        // estimates of each frame see one side only, the message had 12 bit errors; walked again
        // once the next frame is in, none.
        MendedMessage{"UncodedFramesWalkedAgainOnceTheNextIsIn", kMode4800Uncoded, "2ms0.5hz", 25.0, 3000018},
        // 150 BPS SHORT on 5 ms / 5 Hz at -2 dB (7 dB below the 150 BPS LONG row): a fade took
        // over 30 % of a block's probes and the carrier decision ended the reception, though
        // the decoder was getting through; the decoder's agreement keeps it now.
        MendedMessage{"CarrierKeptWhileTheDecoderGetsThrough", kMode150Short, "5ms5hz", -2.0, 1000007},
        // 75 BPS SHORT on 5 ms / 5 Hz at -2 dB: no two of the preamble's frames read the same
        // mode, and it was never synced; the fields' evidence over both frames of a pair reads it.
        MendedMessage{"ShortPreambleModeReadOverBothFrames", kMode75Short, "5ms5hz", -2.0, 9000043}),
    [](const ::testing::TestParamInfo<MendedMessage>& info) { return std::string(info.param.name); });

// 2400 BPS LONG on white noise at 7.5 dB (the row asks for 10): the first walk's decisions fed
// back leave 15 bit errors in this message; the turbo iterations, with the decoder's word on
// every symbol, none.
TEST(BerLink, TurboIterationsClearWhatTheFirstWalkLeft) {
  LinkSettings settings{kMode2400Long, *parseChannel("awgn", 48000), defaultDataSeconds(kMode2400Long)};
  settings.channel.snrDb = 7.5;
  const MessageResult iterated = runMessage(settings, 1000003);
  EXPECT_FALSE(iterated.lost());
  EXPECT_EQ(iterated.bitErrors, 0u);
  settings.turboIterations = 0;
  const MessageResult once = runMessage(settings, 1000003);
  EXPECT_GT(once.bitErrors, 0u) << "the message no longer needs the iterations: pick a harder one";
}

// Single messages far below their row that the receiver once lost whole and that must now
// arrive: with a few bit errors (those of their worst fades), under a quarter of a block's.
class KeptMessages : public ::testing::TestWithParam<MendedMessage> {};

TEST_P(KeptMessages, ArriveWithTheirFadesErrorsAlone) {
  const MendedMessage c = GetParam();
  LinkSettings settings{c.mode, *parseChannel(c.channel, 48000), defaultDataSeconds(c.mode)};
  settings.channel.snrDb = c.snrDb;
  const MessageResult m = runMessage(settings, c.seed);
  ASSERT_TRUE(m.synced);
  EXPECT_TRUE(m.eomFound) << "the reception ended before the end of the message";
  EXPECT_LT(m.arrivedErrors, static_cast<uint64_t>(modeParams(c.mode).blockBits / 4));
}

INSTANTIATE_TEST_SUITE_P(
    Receiver, KeptMessages,
    ::testing::Values(
        // 150 BPS LONG on 5 ms / 5 Hz at -3 dB (8 dB below the row): a fade left 34 % of one
        // block's known symbols wrong in sign and the decoder could not hold that block together
        // (agreement 0.40), and the carrier decision ended the reception although the blocks
        // after it came through. A block of 5760 known symbols that far from the half that noise
        // gives holds its carrier now (92 bit errors of 2880).
        MendedMessage{"CarrierKeptThroughOneFadedLongBlock", kMode150Long, "5ms5hz", -3.0, 5000164},
        // 150 BPS LONG on 5 ms / 5 Hz at -4 dB: the data state started so far off its place that
        // the window, at the end of its range, held none of the response; both paths stood out
        // beyond it, but a window spread over noise could not be moved to hold them with it. Now
        // the window goes to the path found alone (51 bit errors of 2880).
        MendedMessage{"WindowFindsTheResponseItsPlacementMissed", kMode150Long, "5ms5hz", -4.0, 13000405}),
    [](const ::testing::TestParamInfo<MendedMessage>& info) { return std::string(info.param.name); });

// A sender's sound card 300 ppm fast, through fades, as users run it: the frames move by 1.4
// samples a second. 600 BPS LONG on `poor` at its row: the data state started 7 samples from
// the last preamble frame, and the window's follower, pulled back by the path left at its far
// edge, moved once in 50 blocks (the message was lost); 75 BPS LONG on 5 ms / 5 Hz at its row:
// the follower's smoothing lagged the drift by three samples (16 bit errors).
TEST(BerLink, SenderClock300PpmFastThroughFades) {
  struct Case {
    DataRateMode mode;
    const char* channel;
    double snrDb;
    uint64_t seed;
  } cases[] = {{kMode600Long, "poor", 7.0, 1000004}, {kMode75Long, "5ms5hz", 2.0, 2000043}};
  for (const Case& c : cases) {
    LinkSettings settings{c.mode, *parseChannel(c.channel, 48000), defaultDataSeconds(c.mode)};
    settings.channel.snrDb = c.snrDb;
    settings.channel.clockOffsetPpm = 300.0;
    const MessageResult m = runMessage(settings, c.seed);
    EXPECT_FALSE(m.lost()) << modeParams(c.mode).code;
    EXPECT_EQ(m.bitErrors, 0u) << modeParams(c.mode).code;
  }
}

// The acquisition run's verdicts: a clean preamble is caught on its own first data frame, at
// whatever alignment of its frames with the receiver's blocks, about two frames after its start.
TEST(BerLink, AcquisitionCatchesCleanPreamblesOnTheirFirstDataFrame) {
  for (DataRateMode mode : {kMode75Short, kMode600Long, kMode4800Uncoded}) {
    LinkSettings settings{mode, *parseChannel("awgn", 9600), defaultDataSeconds(mode)};
    settings.channel.snrDb = 20.0;
    settings.sampleRate = 9600;
    settings.acquisition = true;
    for (uint64_t seed : {1, 2, 3}) {
      const MessageResult m = runMessage(settings, seed);
      EXPECT_TRUE(m.caught(mode)) << modeParams(mode).code << " seed " << seed << ": start " << m.dataStartError;
      EXPECT_LT(std::abs(m.dataStartError), 48) << modeParams(mode).code;
      EXPECT_FALSE(m.wrongMode(mode));
      EXPECT_GT(m.secondsToSync, 0.3);
      EXPECT_LT(m.secondsToSync, 1.2);
    }
  }
  EXPECT_DOUBLE_EQ(quantile({3.0, 1.0, 2.0, 4.0}, 0.5), 2.0);
  EXPECT_DOUBLE_EQ(quantile({3.0, 1.0, 2.0, 4.0}, 0.95), 4.0);
  EXPECT_DOUBLE_EQ(quantile({}, 0.5), 0.0);
}

TEST(BerLink, ParsesChannelSpecifications) {
  EXPECT_EQ(parseChannel("poor", 9600)->delayMs, 2.0);
  const auto custom = parseChannel("2ms0.5hz", 9600);
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->paths, 2);
  EXPECT_EQ(custom->delayMs, 2.0);
  EXPECT_EQ(custom->spreadHz, 0.5);
  EXPECT_FALSE(parseChannel("2ms", 9600));
  EXPECT_FALSE(parseChannel("20ms1hz", 9600)) << "beyond the simulator's 10 ms";
}

TEST(BerLink, LostMessagesCountAllTheirBits) {
  // Far below any usable SNR the receiver does not sync: every bit is an error.
  LinkSettings settings{kMode2400Short, *parseChannel("awgn", 9600), 1.2};
  settings.channel.snrDb = -20.0;
  const MessageResult m = runMessage(settings, 3);
  EXPECT_FALSE(m.synced);
  EXPECT_TRUE(m.lost());
  EXPECT_EQ(m.bitErrors, m.bits);
}

TEST(BerStats, WilsonIntervalAndCrossing) {
  const Interval none = wilson95(0, 300000);
  EXPECT_EQ(none.low, 0.0);
  EXPECT_NEAR(none.high, 1.28e-5, 0.05e-5);  // about 3.84 / n
  const Interval some = wilson95(100, 100000);
  EXPECT_LT(some.low, 1e-3);
  EXPECT_GT(some.high, 1e-3);
  // log-linear between (10 dB, 1e-3) and (12 dB, 1e-5): 1e-4 at 11 dB.
  EXPECT_NEAR(*snrAtBer({{8, 1e-2}, {10, 1e-3}, {12, 1e-5}}, 1e-4), 11.0, 1e-9);
  EXPECT_EQ(*snrAtBer({{8, 1e-2}, {10, 0.0}}, 1e-5), 10.0);
  EXPECT_FALSE(snrAtBer({{8, 1e-2}, {10, 1e-3}}, 1e-5));
}

// 75 BPS LONG far below its row, where the decisions on each Walsh block alone lost the
// messages (white noise at -9 dB: 57 of 70 lost or garbled, the carrier follower walked away
// on the noise; 5 ms / 5 Hz at -6 dB: 49 of 139 lost): decided on a channel reference from the
// blocks on both sides, they come through.
struct LowSnrCase {
  const char* channel;
  double snrDb;
  int messages;
  uint64_t seed;
};

class Walsh75BelowItsRow : public ::testing::TestWithParam<LowSnrCase> {};

TEST_P(Walsh75BelowItsRow, MessagesComeThrough) {
  const LowSnrCase c = GetParam();
  LinkSettings settings{kMode75Long, *parseChannel(c.channel, 9600), defaultDataSeconds(kMode75Long)};
  settings.channel.snrDb = c.snrDb;
  settings.sampleRate = 9600;
  expectMessagesThrough(settings, c.messages, c.seed);
}

INSTANTIATE_TEST_SUITE_P(Receiver, Walsh75BelowItsRow,
                         ::testing::Values(LowSnrCase{"awgn", -9.0, 3, 5}, LowSnrCase{"5ms5hz", -6.0, 3, 8}),
                         [](const ::testing::TestParamInfo<LowSnrCase>& info) { return std::string(info.param.channel); });

// Lower still (white noise at -12 dB, where few preambles are caught), a message whose data
// state began: decided once on the reference it kept 15 bit errors; decided again with the
// code's values of each Walsh block's bits as the patterns' priors, none.
TEST(Walsh75BelowItsRow, DecidingAgainWithTheCodesValuesClearsAMessage) {
  LinkSettings settings{kMode75Long, *parseChannel("awgn", 48000), defaultDataSeconds(kMode75Long)};
  settings.channel.snrDb = -12.0;
  const MessageResult m = runMessage(settings, 2000129);
  ASSERT_TRUE(m.caught(kMode75Long));
  EXPECT_FALSE(m.lost());
  EXPECT_EQ(m.bitErrors, 0u);
}

}  // namespace
}  // namespace rqvel::ber

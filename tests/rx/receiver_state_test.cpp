#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "loopback_support.h"
#include "modem/rx/receiver.h"
#include "modem/rx/rx_state_machine.h"

namespace rqvel {
namespace {

using testing::RecordingReceiver;
using testing::toInt16;
using testing::transmitAudio;

constexpr int kLeadIn = 32;  // eight zero symbols before the preamble

std::vector<float> messageAudio(DataRateMode mode, size_t bytes = 30) {
  return transmitAudio(mode, TxVariant::SyncEom, testing::randomBytes(bytes, 3));
}

// Index of the first line whose text after the time stamp equals exact, or -1.
int lineIndex(const RecordingReceiver& rx, const std::string& exact, int from = 0) {
  for (int i = from; i < static_cast<int>(rx.lines.size()); ++i) {
    const std::string& l = rx.lines[i];
    const auto pos = l.find(": ");
    if (pos != std::string::npos && l.substr(pos + 2) == exact) return i;
  }
  return -1;
}

// The messages a receiver assembles from audio that follows 700 samples of silence, drained to
// the end; its lines stay in rx (which is fed no more: its sinks went with the assembler).
std::vector<std::string> messagesHeard(RecordingReceiver& rx, const std::vector<float>& audio) {
  testing::MessageAssembler assembler(rx, SYNC_EOM);
  rx.feedSilence(700);
  rx.feed(toInt16(audio));
  rx.drain();
  rx.onByte = nullptr;
  rx.modem->setEventSink(nullptr);
  return assembler.messages;
}

TEST(ReceiverCountdown, ShortPreambleEntersDataAfterOneBlock) {
  RecordingReceiver rx;
  rx.feedSilence(1000);
  rx.feed(toInt16(messageAudio(kMode2400Short)));
  const int found = lineIndex(rx, "Preamble Found\r\n");
  ASSERT_GE(found, 0);
  EXPECT_EQ(lineIndex(rx, "Preamble Autobaud: 2400 BPS SHORT\r\n"), found + 1);
  const int p2 = lineIndex(rx, "PREAM2\r\n", found);
  ASSERT_GE(p2, 0);
  EXPECT_EQ(lineIndex(rx, "PREAM1\r\n", found), p2 + 1);
  EXPECT_GE(lineIndex(rx, "LAST PREAM0\r\n", p2), 0);
  EXPECT_GE(lineIndex(rx, "PREAM STATE COUNT = 3\r\n", p2), 0);
  EXPECT_EQ(rx.countEvents(EV_RX_SYNC), 1);
}

TEST(ReceiverCountdown, LongPreambleFoundOnItsFirstFramesCountsDownFrom23) {
  RecordingReceiver rx;
  rx.feedSilence(500);
  auto audio = messageAudio(kMode1200Long);
  audio.resize(kLeadIn + 25 * kSamplesPerStep);  // preamble and the first data frame
  rx.feed(toInt16(audio));
  rx.feedSilence(2 * kSamplesPerStep);  // the history lags the audio by two blocks
  EXPECT_TRUE(rx.modem->isReceiving());
  const int p23 = lineIndex(rx, "PREAM23\r\n");
  ASSERT_GE(p23, 0);
  EXPECT_EQ(lineIndex(rx, "PREAM22\r\n"), p23 + 1);
  EXPECT_GE(lineIndex(rx, "PREAM STATE COUNT = 24\r\n"), 0);
  EXPECT_EQ(lineIndex(rx, "Preamble Fail: Modem Reset\r\n"), -1);
  EXPECT_EQ(rx.modem->rxMode(), kMode1200Long);
  EXPECT_STREQ(rx.modem->getStatusText(), "DATA");
}

// A long preamble joined late is this transmission's when enough of its countdown frames read
// the mode and the counts expected: seven frames into it the receiver syncs on 16 and 15 at
// best, and the countdown confirms that.
TEST(ReceiverCountdown, LongPreambleJoinedLateButConfirmedIsTaken) {
  RecordingReceiver rx;
  auto audio = messageAudio(kMode1200Long);
  std::vector<float> late(audio.begin() + kLeadIn + 7 * kSamplesPerStep + 333, audio.begin() + kLeadIn + 25 * kSamplesPerStep);
  rx.feed(toInt16(late));
  rx.feedSilence(2 * kSamplesPerStep);
  EXPECT_EQ(lineIndex(rx, "Preamble Fail: Modem Reset\r\n"), -1);
  EXPECT_GE(lineIndex(rx, "Receiving Data\r\n"), 0);
  EXPECT_TRUE(rx.modem->isReceiving());
  EXPECT_EQ(rx.modem->rxMode(), kMode1200Long);
}

// Joined with too few frames left to confirm it (eighteen frames in: synced on 5 and 4 at
// best), the countdown is no evidence of a preamble, and the reception is given up.
TEST(ReceiverCountdown, LongPreambleJoinedTooLateIsAbandoned) {
  RecordingReceiver rx;
  auto audio = messageAudio(kMode1200Long);
  std::vector<float> late(audio.begin() + kLeadIn + 18 * kSamplesPerStep + 333, audio.end());
  rx.feed(toInt16(late));
  rx.feedSilence(2 * kSamplesPerStep);
  EXPECT_GE(lineIndex(rx, "Preamble Fail: Modem Reset\r\n"), 0);
  EXPECT_GE(rx.resetMarkers, 1);
  EXPECT_GE(rx.countEvents(EV_RX_IDLE), 1);
  // (It may then pick up the last frames again and count down once more: that is hunting.)
}

// A long preamble of one mode whose frames then read as other modes by turns, with the same
// counts: every countdown block adds one error (the mode) until the limit is passed.
TEST(ReceiverCountdown, ModeMismatchEndsTheCountdownAtTheSquelchLimit) {
  struct Case {
    float squelch;
    int lastErrors;
  } cases[] = {{10.0f, 5}, {9.0f, 6}, {8.0f, 7}};
  const auto a = messageAudio(kMode2400Long);
  const auto b = messageAudio(kMode600Long);
  const auto c = messageAudio(kMode1200Long);
  const size_t splice = kLeadIn + 4 * kSamplesPerStep;
  std::vector<float> audio(a.begin(), a.begin() + splice);
  for (int frame = 4; frame < 20; ++frame) {
    const auto& from = frame % 2 ? b : c;
    const size_t at = kLeadIn + static_cast<size_t>(frame) * kSamplesPerStep;
    audio.insert(audio.end(), from.begin() + at, from.begin() + at + kSamplesPerStep);
  }
  for (const Case& c : cases) {
    RecordingReceiver rx;
    rx.modem->setSquelchLevel(c.squelch);
    rx.feedSilence(600);
    rx.feed(toInt16(audio));
    rx.feedSilence(2 * kSamplesPerStep);
    const int noDcd = lineIndex(rx, "Preamble errors: NO DCD \r\n");
    ASSERT_GE(noDcd, 0) << c.squelch;
    const std::string last = "Preamble errors: " + std::to_string(c.lastErrors) + "\r\n";
    EXPECT_GE(lineIndex(rx, last), 0) << c.squelch;
    EXPECT_EQ(lineIndex(rx, "Preamble errors: " + std::to_string(c.lastErrors + 1) + "\r\n"), -1) << c.squelch;
    // Hunting again afterwards may pick the second preamble up, but never before the end.
    const int data = lineIndex(rx, "Receiving Data\r\n");
    EXPECT_TRUE(data == -1 || data > noDcd) << c.squelch;
  }
}

// A fade of a second in a long preamble's countdown: five frames not heard are one error each,
// not two, and the countdown goes on to the data. Given up after four of them, the preamble
// had too few frames left to be joined again, and the message was lost.
TEST(ReceiverCountdown, APreambleSurvivesAFadeOfASecond) {
  const auto message = testing::randomBytes(200, 8);
  auto audio = transmitAudio(kMode1200Long, TxVariant::SyncEom, message);
  const auto frame = [&audio](int k) { return audio.begin() + kLeadIn + k * kSamplesPerStep; };
  std::fill(frame(17), frame(22), 0.0f);  // the frames of counts 6 to 2
  RecordingReceiver rx;
  const std::vector<std::string> messages = messagesHeard(rx, audio);
  EXPECT_EQ(lineIndex(rx, "Preamble errors: NO DCD \r\n"), -1);
  EXPECT_GE(lineIndex(rx, "Preamble errors: 5\r\n"), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0] == testing::asText(message));
}

// A countdown given up for its errors leaves the receiver hunting in no receive mode, as every
// reset does: the host's RXDATARATE? must not go on naming the mode of a preamble that is gone.
TEST(ReceiverCountdown, GivingUpTheCountdownLeavesTheIdleMode) {
  auto audio = messageAudio(kMode2400Long);
  audio.resize(kLeadIn + 3 * kSamplesPerStep);  // three preamble frames, then silence
  RecordingReceiver rx;
  rx.feedSilence(600);
  rx.feed(toInt16(audio));
  rx.feedSilence(2 * kSamplesPerStep);  // the history lags the audio by two blocks
  ASSERT_GE(lineIndex(rx, "Preamble Found\r\n"), 0);
  ASSERT_EQ(rx.modem->rxMode(), kMode2400Long);
  rx.feedSilence(8 * kSamplesPerStep);
  ASSERT_GE(lineIndex(rx, "Preamble errors: NO DCD \r\n"), 0);
  EXPECT_FALSE(rx.modem->isReceiving());
  EXPECT_EQ(rx.modem->rxMode(), kIdleRxMode);
  EXPECT_STREQ(rx.modem->getStatusText(), "IDLE");
}

// A sync on a few frames that are not followed by their preamble (noise read as one, or a
// transmission cut off) starts a countdown; a short preamble arriving while it runs is counted
// as that countdown's errors and is gone in three frames, before the errors end it. The
// receiver must take the new preamble and its message, whatever mode the countdown was in.
TEST(ReceiverCountdown, APreambleArrivingDuringAFalseCountdownIsCaught) {
  struct Case {
    DataRateMode falseMode, realMode;
    int falseFrames, gapBlocks;
  } cases[] = {{kMode75Long, kMode1200Short, 2, 1},
               {kMode2400Long, kMode600Short, 3, 0},
               {kMode150Long, kMode2400Long, 2, 2},
               {kMode75Long, kMode75Short, 2, 1}};
  for (const Case& c : cases) {
    auto cut = messageAudio(c.falseMode);
    cut.resize(kLeadIn + static_cast<size_t>(c.falseFrames) * kSamplesPerStep);
    const auto bytes = testing::randomBytes(40, 11);
    const auto real = transmitAudio(c.realMode, TxVariant::SyncEom, bytes);
    std::vector<float> audio(cut);
    audio.resize(audio.size() + static_cast<size_t>(c.gapBlocks) * kSamplesPerStep + 500, 0.0f);
    audio.insert(audio.end(), real.begin(), real.end());
    RecordingReceiver rx;
    const std::vector<std::string> messages = messagesHeard(rx, audio);
    const std::string name = std::string(modeParams(c.falseMode).code) + " then " + modeParams(c.realMode).code;
    EXPECT_GE(lineIndex(rx, std::string("Preamble Autobaud: ") + modeParams(c.falseMode).name + "\r\n"), 0) << name;
    EXPECT_EQ(messages.size(), 1u) << name;
    EXPECT_TRUE(!messages.empty() && messages[0] == testing::asText(bytes)) << name;
  }
}

// A long preamble whose frames, after the sync, all read as one other mode with the counts the
// countdown expects: that is the preamble's mode misread at the sync (a fade can misread two
// frames alike), so the countdown takes it after two such frames and goes on to the data.
TEST(ReceiverCountdown, ConsistentOtherModeWithTheRightCountsIsTaken) {
  const auto a = messageAudio(kMode2400Long);
  const auto b = messageAudio(kMode600Long);
  const size_t splice = kLeadIn + 4 * kSamplesPerStep;
  std::vector<float> audio(a.begin(), a.begin() + splice);
  audio.insert(audio.end(), b.begin() + splice, b.end());
  RecordingReceiver rx;
  rx.feedSilence(600);
  rx.feed(toInt16(audio));
  rx.feedSilence(4 * kSamplesPerStep);
  const int found = lineIndex(rx, "Preamble Autobaud: 2400 BPS LONG\r\n");
  ASSERT_GE(found, 0);
  const int taken = lineIndex(rx, "Preamble Autobaud: 600 BPS LONG\r\n", found);
  ASSERT_GT(taken, found);
  EXPECT_EQ(lineIndex(rx, "Preamble errors: 3\r\n", found), -1) << "taken after two frames";
  EXPECT_EQ(lineIndex(rx, "Preamble errors: NO DCD \r\n"), -1);
  EXPECT_EQ(lineIndex(rx, "Preamble Fail: Modem Reset\r\n"), -1);
  EXPECT_GT(lineIndex(rx, "Receiving Data\r\n", taken), taken);
}

// One frame of a long preamble carries the count field 0 (as a fade can make it read): in the
// middle (count 15), or on the frame before the last (count 1, after a frame read as 2). It is
// one preamble error, not the end of the preamble: starting the data state there would take a
// preamble frame for data and lose the message.
class CountZeroMisread : public ::testing::TestWithParam<int> {};

TEST_P(CountZeroMisread, DoesNotEndThePreamble) {
  const int replaced = GetParam();
  const auto message = testing::randomBytes(200, 8);
  auto audio = transmitAudio(kMode1200Long, TxVariant::SyncEom, message);
  const auto frame = [](int k) { return kLeadIn + k * kSamplesPerStep; };
  std::copy(audio.begin() + frame(23), audio.begin() + frame(24), audio.begin() + frame(replaced));
  RecordingReceiver rx;
  const std::vector<std::string> messages = messagesHeard(rx, audio);
  EXPECT_GE(lineIndex(rx, "Preamble errors: 1\r\n"), 0);
  EXPECT_EQ(lineIndex(rx, "Preamble Fail: Modem Reset\r\n"), -1);
  EXPECT_GE(lineIndex(rx, "LAST PREAM0\r\n"), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0] == testing::asText(message));
}

INSTANTIATE_TEST_SUITE_P(ReceiverCountdown, CountZeroMisread, ::testing::Values(8, 22),
                         [](const ::testing::TestParamInfo<int>& info) { return "Frame" + std::to_string(info.param); });

// Two frames of a long preamble whose count fields read alike wrong, as a fade can make them:
// the pair the sync is made on reading one too high (frames 1 and 2 carrying 23 and 22), which
// puts every later frame one below the countdown; or, on a countdown many frames have confirmed,
// the frames of 3 and 2 reading 1 and 0. Neither may lose the message: the first is followed to
// the true count, the second is two preamble errors.
struct CountMisreadCase {
  const char* name;
  std::vector<std::pair<int, int>> copies;  // (from frame, onto frame), in this order
};

void PrintTo(const CountMisreadCase& c, std::ostream* os) { *os << c.name; }

class CountMisreads : public ::testing::TestWithParam<CountMisreadCase> {};

TEST_P(CountMisreads, DoNotLoseTheMessage) {
  const auto message = testing::randomBytes(200, 8);
  auto audio = transmitAudio(kMode1200Long, TxVariant::SyncEom, message);
  const auto frame = [](int k) { return kLeadIn + k * kSamplesPerStep; };
  for (const auto& [from, onto] : GetParam().copies)
    std::copy(audio.begin() + frame(from), audio.begin() + frame(from + 1), audio.begin() + frame(onto));
  RecordingReceiver rx;
  const std::vector<std::string> messages = messagesHeard(rx, audio);
  EXPECT_EQ(lineIndex(rx, "Preamble errors: NO DCD \r\n"), -1);
  EXPECT_EQ(lineIndex(rx, "Preamble Fail: Modem Reset\r\n"), -1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0] == testing::asText(message));
}

INSTANTIATE_TEST_SUITE_P(ReceiverCountdown, CountMisreads,
                         ::testing::Values(CountMisreadCase{"SyncPairOneTooHigh", {{1, 2}, {0, 1}}},
                                           CountMisreadCase{"OneAndZeroOnTheFramesOfThreeAndTwo", {{22, 20}, {23, 21}}}),
                         [](const ::testing::TestParamInfo<CountMisreadCase>& info) { return info.param.name; });

// A long preamble whose first frames fade out but for the third (count 21) and the sixth (18):
// the sync on those two is made on count 18, but the preamble was found on 21, early enough for
// the minimum countdown (a sync on neighbours at 19 and 18 would not be).
TEST(ReceiverCountdown, SyncOnReadsFramesApartCountsFromTheEarlierRead) {
  const auto message = testing::randomBytes(200, 8);
  auto audio = transmitAudio(kMode1200Long, TxVariant::SyncEom, message);
  const auto frame = [&audio](int k) { return audio.begin() + kLeadIn + k * kSamplesPerStep; };
  for (int faded : {0, 1, 3, 4}) std::fill(frame(faded), frame(faded + 1), 0.0f);
  RecordingReceiver rx;
  const std::vector<std::string> messages = messagesHeard(rx, audio);
  EXPECT_EQ(lineIndex(rx, "Preamble Fail: Modem Reset\r\n"), -1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0] == testing::asText(message));
}

// On a fading channel one frame of the three-frame short preamble is often unreadable: faded
// out, or read as another mode. The two frames that are read still belong to one frame train
// (same mode, counts falling by one a frame), and the message must get through: whether the
// lost frame is the middle one (sync on counts 2 and 0) or the first (sync on 1 and 0, with
// the data right after).
TEST(ReceiverSync, ShortPreambleWithOneFrameUnreadable) {
  struct Case {
    const char* name;
    int frame;        // 0..2, carrying counts 2..0
    bool otherMode;   // replaced by the same frame of a 600 BPS SHORT preamble, else silenced
  } cases[] = {{"middle frame faded", 1, false}, {"middle frame read as 600S", 1, true}, {"first frame faded", 0, false}};
  const auto message = testing::randomBytes(300, 12);
  const auto other = transmitAudio(kMode600Short, TxVariant::SyncEom, message);
  for (const Case& c : cases) {
    auto audio = transmitAudio(kMode2400Short, TxVariant::SyncEom, message);
    const auto from = audio.begin() + kLeadIn + c.frame * kSamplesPerStep;
    if (c.otherMode) std::copy(other.begin() + kLeadIn + c.frame * kSamplesPerStep,
                               other.begin() + kLeadIn + (c.frame + 1) * kSamplesPerStep, from);
    else std::fill(from, from + kSamplesPerStep, 0.0f);
    RecordingReceiver rx;
    testing::MessageAssembler assembler(rx, SYNC_EOM);
    rx.feedSilence(900);
    rx.feed(toInt16(audio));
    rx.drain();
    EXPECT_EQ(rx.countEvents(EV_RX_SYNC), 1) << c.name;
    EXPECT_EQ(lineIndex(rx, "Preamble Fail: Modem Reset\r\n"), -1) << c.name;
    EXPECT_EQ(assembler.messages.size(), 1u) << c.name;
    EXPECT_TRUE(!assembler.messages.empty() && assembler.messages[0] == testing::asText(message)) << c.name;
  }
}

// One frame of a long preamble whose carrier estimate is 5 Hz off, as a fade can make one
// frame's estimate: here the frame the receiver synchronises on. The frame-to-frame refinement
// cannot see 5 Hz (a whole turn per frame), so the data state must not start on that frame's
// figure; the other frames of the countdown all say 0.
TEST(ReceiverSync, OneFrameFiveHertzOffDoesNotSetTheCarrier) {
  const auto message = testing::randomBytes(200, 21);
  auto audio = transmitAudio(kMode600Long, TxVariant::SyncEom, message);
  const size_t from = kLeadIn + kSamplesPerStep, to = from + kSamplesPerStep;  // count 22
  const auto shifted = testing::shiftFrequencyBy(audio, [&](size_t n) { return n >= from && n < to ? 5.0 : 0.0; });
  std::copy(shifted.begin() + from, shifted.begin() + to, audio.begin() + from);
  RecordingReceiver rx;
  const std::vector<std::string> messages = messagesHeard(rx, audio);
  EXPECT_NEAR(testing::loggedDataStateHz(rx.lines), 0.0f, 0.25f);
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_TRUE(!messages.empty() && messages[0] == testing::asText(message));
}

TEST(ReceiverResets, LinesMarkersAndIdleMode) {
  struct Case {
    void (ModemCore::*reset)();
    std::vector<std::string> lines;
    int markers;
  } cases[] = {
      {&ModemCore::resetReceiver, {"Modem Reset\r\n"}, 1},
      {&ModemCore::eomReset, {"EOM Detected SNR: (", "EOM Detected Modem Reset\r\n"}, 1},
      {&ModemCore::postEomReset, {"Post EOM Detected SNR: (", "Post EOM Modem Reset\r\n"}, 0},
  };
  for (const Case& c : cases) {
    RecordingReceiver rx;
    rx.feedSilence(200);
    rx.feed(toInt16(messageAudio(kMode2400Short, 600)));
    ASSERT_TRUE(rx.modem->isReceiving());
    ASSERT_EQ(rx.modem->rxMode(), kMode2400Short);
    rx.lines.clear();
    rx.events.clear();
    rx.resetMarkers = 0;
    ((*rx.modem).*c.reset)();
    ASSERT_EQ(rx.lines.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i)  // the SNR lines by their start
      EXPECT_EQ(rx.lines[i].substr(rx.lines[i].find(": ") + 2, c.lines[i].size()), c.lines[i]);
    EXPECT_EQ(rx.resetMarkers, c.markers);
    EXPECT_EQ(rx.countEvents(EV_RX_IDLE), 1);
    EXPECT_FALSE(rx.modem->isReceiving());
    EXPECT_EQ(rx.modem->rxMode(), kIdleRxMode);
    EXPECT_STREQ(rx.modem->getStatusText(), "IDLE");
  }
}

TEST(ReceiverResets, ResetFromAnotherThreadDuringABlockWaitsForTheBlockEnd) {
  RecordingReceiver rx;
  bool asked = false;
  size_t linesWhenAsked = 0;
  rx.modem->setEventSink([&](unsigned code, const float* payload) {
    if (code != EV_TEXT || isEventSentinel(payload)) return;
    rx.lines.emplace_back(eventText(payload));
    if (code == EV_TEXT && !asked && rx.lines.back().find("Preamble Found") != std::string::npos) {
      asked = true;
      linesWhenAsked = rx.lines.size();
      std::thread other([&] { rx.modem->resetReceiver(); });  // must not deadlock
      other.join();
      EXPECT_TRUE(rx.modem->isReceiving());  // not yet: the block is still running
    }
  });
  rx.feedSilence(100);
  rx.feed(toInt16(messageAudio(kMode2400Long)));
  ASSERT_TRUE(asked);
  const int reset = lineIndex(rx, "Modem Reset\r\n");
  ASSERT_GE(reset, 0);
  EXPECT_GT(reset, static_cast<int>(linesWhenAsked));
  EXPECT_LT(lineIndex(rx, "Preamble Found\r\n"), reset);
}

// The state machine on its own, with hand-set shared state.
struct Machine {
  ModemContext ctx;
  RxShared shared;
  PreambleDetector detector{ctx};
  FrequencyCorrector corrector;
  DataLink data{ctx, shared};
  RxStateMachine sm{ctx, shared, detector, corrector, data};
  std::vector<std::string> lines;
  Machine() {
    ctx.eventSink = [this](unsigned code, const float* payload) {
      if (code == EV_TEXT && !isEventSentinel(payload)) {
        std::string l = eventText(payload);
        lines.push_back(l.substr(l.find(": ") + 2));
      }
    };
  }
  bool resetLogged() const { return std::find(lines.begin(), lines.end(), "Modem Reset\r\n") != lines.end(); }
};

TEST(CarrierDetect, KnownSymbolSignErrorsAboveThirtyPercentReset) {
  struct Case {
    int errors, symbols;
    bool reset;
  } cases[] = {{31, 100, true}, {30, 100, false}, {0, 0, false}, {1, 1, true}};
  for (const Case& c : cases) {
    Machine m;
    m.shared.rxMode = kMode2400Short;
    m.shared.rxState = RX_DATA;
    m.shared.knownSignErrors = c.errors;
    m.shared.knownSymbols = c.symbols;
    m.sm.carrierDetectDecision();
    EXPECT_EQ(m.resetLogged(), c.reset) << c.errors << "/" << c.symbols;
    EXPECT_EQ(m.shared.knownSymbols, 0);
    EXPECT_EQ(m.shared.knownSignErrors, 0);
    if (c.reset) {
      EXPECT_EQ(m.lines.front(), "f2/f1 = " + std::string(c.errors == 1 ? "1.00" : "0.31") + "\r\n");
    }
  }
}

// A transmission that stops in mid-message, followed by silence or by noise: the probes no
// longer come out right and the carrier-detect decision ends the reception, whichever equaliser
// runs. The channel-estimate equaliser once judged the probes on fits that had seen them: on
// noise they still agreed, and on silence (outputs of 0) none counted as wrong, so the
// receiver went on decoding bytes from nothing.
TEST(CarrierDetect, SignalThatStopsEndsTheReception) {
  struct Case {
    DataRateMode mode;
    int equaliser;
    bool noise;
  } cases[] = {
      {kMode600Short, kEqualiserChannelEstimate, false}, {kMode600Short, kEqualiserChannelEstimate, true},
      {kMode2400Short, kEqualiserChannelEstimate, false}, {kMode2400Short, kEqualiserChannelEstimate, true},
      {kMode1200Short, kEqualiserChannelEstimate, true}, {kMode600Short, kEqualiserAdaptiveDfe, true},
  };
  for (const Case& c : cases) {
    std::vector<float> audio = transmitAudio(c.mode, TxVariant::SyncNoEom, testing::randomBytes(4000, 9));
    const double power = testing::meanPower(audio);
    // The short preamble and three seconds of data, then four seconds of silence or noise
    // 10 dB below the signal.
    audio.resize(static_cast<size_t>(3.6 * kSampleRate));
    std::vector<float> tail(static_cast<size_t>(4.0 * kSampleRate), 0.0f);
    if (c.noise) testing::addNoise(tail, 10.0, 4, power);
    audio.insert(audio.end(), tail.begin(), tail.end());
    RecordingReceiver rx;
    rx.modem->setEqualiser(c.equaliser);
    rx.feed(toInt16(audio, 32767.0 * 0.3));
    const std::string name = std::string(modeParams(c.mode).name) + (c.noise ? " noise" : " silence");
    EXPECT_TRUE(rx.logged("Receiving Data")) << name;
    EXPECT_TRUE(rx.logged("DCD DECISION/VITERBI STATE RESET REQUEST")) << name;
    EXPECT_FALSE(rx.modem->isReceiving()) << name;
  }
}

TEST(CarrierDetect, FlatWalshProfileResetsWithoutDividingByZero) {
  struct Case {
    std::vector<float> weights;  // the rest stay as the first
    bool reset;
  } cases[] = {
      {{0.0f}, true},                 // nothing received: all zero
      {{1.0f, 1.9f}, true},           // flatter than 2:1
      {{1.0f, 2.0f}, false},          // exactly 2:1 is not flat
      {{0.0f, 5.0f}, false},          // a zero minimum with a real peak
  };
  for (const Case& c : cases) {
    Machine m;
    m.shared.rxMode = kMode75Long;
    m.shared.rxState = RX_DATA;
    m.shared.multipathWeights.fill(c.weights[0]);
    for (size_t i = 1; i < c.weights.size(); ++i) m.shared.multipathWeights[16 + i] = c.weights[i];
    m.sm.carrierDetectDecision();
    EXPECT_EQ(m.resetLogged(), c.reset) << c.weights.size();
    for (const auto& l : m.lines) {
      EXPECT_EQ(l.find("inf"), std::string::npos) << l;
      EXPECT_EQ(l.find("nan"), std::string::npos) << l;
    }
  }
}

TEST(DataSnr, FigureIsAlwaysFinite) {
  const double inputs[] = {0.0, -1.0, 1e-300, 1e300, std::nan(""), std::numeric_limits<double>::infinity(), 10.0};
  for (double x : inputs) EXPECT_TRUE(std::isfinite(snrFromSymbolSnr(x))) << x;
  EXPECT_LT(snrFromSymbolSnr(1.0), snrFromSymbolSnr(10.0));
}

TEST(DataSnr, AccumulatorIgnoresZeroReferencesAndSeparatesKnownSymbols) {
  SnrAccumulator acc;
  acc.add(Complex(1, 1), Complex(0, 0), true);
  EXPECT_EQ(acc.steps, 0);
  // Runs of 20 known symbols with a small error and 20 decisions with a large one, both at the
  // same amplitude; the known runs sit at different gains, which must not count as noise.
  for (int run = 0; run < 4; ++run) {
    for (int i = 0; i < 20; ++i) acc.add(Complex(0.001f * ((i % 2) ? 1 : -1) - 0.002f * run, 0), Complex(0.01f, 0), true);
    for (int i = 0; i < 20; ++i) acc.add(Complex(0.005f * ((i % 2) ? 1 : -1), 0), Complex(0.01f, 0), false);
  }
  // Signal: mean of the run means' power (1, 1.2, 1.4, 1.6 squared); noise: 0.1^2 per step
  // with one degree of freedom per run spent on its mean.
  const double expected = 10 * std::log10(1.74 / (0.01 * 20.0 / 19.0));
  EXPECT_NEAR(10 * std::log10(acc.symbolSnr()), expected, 0.1);  // from the known symbols alone
}

TEST(DataSnr, WalshScoresGiveTheFigureAt75Bps) {
  SnrAccumulator acc;
  EXPECT_LT(acc.walshRatio(), 0.0);  // nothing yet
  // Noise alone scores 32 per pattern (unit noise per symbol); the sent pattern adds 32 * 32
  // for a signal of unit energy per symbol: a symbol SNR of 1.
  for (int i = 0; i < 15; ++i) acc.addWalsh({32.0f, 32.0f + 1024.0f, 32.0f, 32.0f}, 1);
  EXPECT_NEAR(acc.walshRatio(), 1.0, 1e-9);
  EXPECT_LT(acc.symbolSnr(), 0.0);  // the equaliser figure stays apart
  acc.addWalsh({0.0f, 0.0f, 0.0f, 0.0f}, 0);  // all scores zero: no NaN
  EXPECT_TRUE(std::isfinite(acc.walshRatio()));
  for (double r : {0.0, 1e-9, 1.0, 1e12, std::nan("")}) EXPECT_TRUE(std::isfinite(snrFromWalshRatio(r))) << r;
  EXPECT_LE(snrFromWalshRatio(1e12), 20.0f);
  EXPECT_LT(snrFromWalshRatio(0.3), snrFromWalshRatio(1.0));
}


// Every SNR line reads the channel's SNR (signal over noise in 3 kHz) within 2 dB, on white noise
// and on two fixed equal paths 2 ms apart, whose echo is signal, not noise. Lines that a message
// too weak to decode never reaches (the end of message) are left out; the preamble's are
// always there.
TEST(DataSnr, EverySnrLineReadsTheChannelsSnrWithEchoes) {
  constexpr int kEchoSamples = 19;  // 2 ms at 9600/s
  struct Line {
    const char* label;
    bool always;
  } lines[] = {{"Preamble SNR: ", true}, {"Data state start SNR: ", true}, {"EOM Detected SNR: ", false}};
  for (DataRateMode mode : {kMode2400Short, kMode600Short, kMode75Short}) {
    const auto bytes = testing::randomBytes(mode == kMode75Short ? 12 : 90, 21);
    const auto clean = transmitAudio(mode, TxVariant::SyncEom, bytes);
    for (bool echo : {false, true}) {
      std::vector<float> audio(clean.size() + kEchoSamples, 0.0f);
      for (size_t n = 0; n < clean.size(); ++n) {
        audio[n] += echo ? clean[n] * 0.70710678f : clean[n];
        if (echo) audio[n + kEchoSamples] += clean[n] * 0.70710678f;
      }
      const double power = testing::meanPower(clean);
      audio.insert(audio.begin(), 2000, 0.0f);
      audio.resize(audio.size() + kSampleRate, 0.0f);
      for (double snr : {0.0, 10.0, 20.0, 30.0}) {
        std::vector<float> noisy = audio;
        testing::addNoise(noisy, snr, 7, power);
        RecordingReceiver rx;
        testing::MessageAssembler assembler(rx, SYNC_EOM);
        rx.feed(testing::throughSoundCard(noisy, 0.3));
        rx.drain();
        const std::string name =
            std::string(modeParams(mode).code) + (echo ? ", two paths, " : ", one path, ") + std::to_string(int(snr)) + " dB, ";
        for (const Line& l : lines) {
          const float db = testing::loggedFigure(rx.lines, l.label);
          if (db > 1e8f) {
            EXPECT_FALSE(l.always) << name << l.label << "missing";
            continue;
          }
          EXPECT_NEAR(db, snr, 2.0) << name << l.label;
        }
      }
    }
  }
}

// A reset from inside the byte sink comes in the middle of a block whose rest (the
// transmitter's flush) is still being decoded: none of it may come out, or it stands in front
// of the next message. The coded modes and 4800 bit/s (no decoder) alike.
TEST(ReceiverResets, NoByteAfterAResetFromTheByteSink) {
  for (DataRateMode mode : {kMode2400Short, kMode300Short, kMode4800Uncoded, kMode1200Long}) {
    const auto message = testing::randomBytes(30, 5);
    RecordingReceiver rx;
    size_t atReset = 0;
    std::vector<uint8_t> last4;
    rx.onByte = [&](int b) {
      last4.push_back(static_cast<uint8_t>(b));
      if (last4.size() > 4) last4.erase(last4.begin());
      if (last4 == std::vector<uint8_t>{0x4B, 0x65, 0xA5, 0xB2}) {
        rx.modem->eomReset();
        atReset = rx.bytes.size();
      }
    };
    rx.feed(toInt16(transmitAudio(mode, TxVariant::SyncEom, message)));
    rx.drain();
    ASSERT_GT(atReset, 0u) << modeParams(mode).name;
    EXPECT_EQ(rx.bytes.size(), atReset) << modeParams(mode).name;
  }
}

// The carrier-detect decision judges the block just received, while the decoder still holds
// the end of the one before (its traceback, 143 bits: about a second at 150 bit/s). A SYNC_NOE
// message ends only with the whole of its flush decoded, and that end is in there when the
// silence after the transmission fails the decision.
TEST(ReceiverResets, CarrierLossLetsTheDecoderGiveOutWhatItHolds) {
  for (DataRateMode mode : {kMode150Short, kMode75Short}) {
    const auto message = testing::randomBytes(12, 6);
    RecordingReceiver rx;
    testing::MessageAssembler assembler(rx, SYNC_NOE);
    rx.feed(toInt16(transmitAudio(mode, TxVariant::SyncNoEom, message)));
    rx.drain(60);
    ASSERT_EQ(assembler.messages.size(), 1u) << modeParams(mode).name;
    EXPECT_TRUE(assembler.messages[0] == testing::asText(message)) << modeParams(mode).name;
    EXPECT_TRUE(assembler.cutShort.empty()) << modeParams(mode).name;
  }
}

}  // namespace
}  // namespace rqvel

// Message after message through one receiver and one delivery: nothing the receiver or the
// byte router keeps from one message (bytes decoded after its end, a half-filled group, a
// half-read start/stop frame, held pattern bytes) may reach the next, whether the next
// transmission follows at once or after a pause; and a transmission cut short is handed on
// with what arrived of it.
#include <gtest/gtest.h>

#include <random>

#include "hostport/bytestream/framing_check.h"
#include "loopback_support.h"
#include "modem/tx/frame_async.h"

namespace rqvel {
namespace {

using namespace rqvel::testing;

struct BackToBackCase {
  DataRateMode mode;
  FramingMode framing;
};

const char* framingName(FramingMode f) { return f == SYNC_NOE ? "SYNC_NOE" : f == SYNC_EOM ? "SYNC_EOM" : "ASYNC_EOM"; }

std::string caseName(const BackToBackCase& c) {
  return std::string(modeParams(c.mode).name) + " " + framingName(c.framing);
}

// Distinct messages the framing carries whole, short enough for one interleaver block at 75
// bit/s and a few at the higher rates.
std::vector<uint8_t> messageFor(const BackToBackCase& c, int index) {
  const size_t n = c.mode <= kMode75Long ? 6 + index : 40 + 7 * index;
  std::vector<uint8_t> m = randomBytes(n, 100 * c.mode + 10 * c.framing + index);
  while (!findUncarriedBytes(c.framing, m.data(), m.size()).empty()) m.back() ^= 0x5A;
  return m;
}

std::vector<float> transmission(const BackToBackCase& c, const std::vector<uint8_t>& message) {
  switch (c.framing) {
    case SYNC_NOE: return transmitAudio(c.mode, TxVariant::SyncNoEom, message);
    case ASYNC_EOM:
      return transmitAudio(c.mode, TxVariant::AsyncEom, *frameAsync(message.data(), static_cast<int>(message.size())));
    default: return transmitAudio(c.mode, TxVariant::SyncEom, message);
  }
}

struct Reception {
  std::vector<std::string> messages, cutShort;
  std::vector<std::string> lines;
};

Reception receive(FramingMode framing, const std::vector<float>& audio) {
  RecordingReceiver rx;
  MessageAssembler assembler(rx, framing);
  rx.feedSilence(1234);
  rx.feed(toInt16(audio));
  rx.drain(80);
  if (rx.modem->isReceiving()) rx.modem->resetReceiver();
  return Reception{assembler.messages, assembler.cutShort, rx.lines};
}

// Every mode in every framing, each framing at both interleave lengths. Short interleave:
// three transmissions, the second right behind the first, the third after a pause; long
// interleave (seconds of preamble and flush each): the first two.
std::vector<BackToBackCase> allCases() {
  std::vector<BackToBackCase> cases;
  const FramingMode framings[] = {SYNC_NOE, SYNC_EOM, ASYNC_EOM};
  int rotate = 0;
  for (DataRateMode mode = kMode75Short; mode <= kMode4800Uncoded; ++mode) {
    if (isShortInterleaveMode(mode)) {
      for (FramingMode f : framings) cases.push_back({mode, f});
    } else {
      cases.push_back({mode, framings[rotate++ % 3]});
    }
  }
  return cases;
}

class BackToBack : public ::testing::TestWithParam<BackToBackCase> {};

// SYNC_NOE below 600 bit/s: the end of a message is known only once the whole flush (176
// bits) has come out of the decoder, whose traceback alone holds 143 bits, seconds after the
// transmission ended; a transmission that follows sooner has passed its preamble by then.
double pauseSeconds(const BackToBackCase& c) {
  return c.framing == SYNC_NOE && c.mode <= kMode300Long ? 3.0 : 0.0;
}

TEST_P(BackToBack, EveryMessageArrivesAloneAndWhole) {
  const BackToBackCase c = GetParam();
  const int count = isShortInterleaveMode(c.mode) ? 3 : 2;
  std::vector<std::vector<uint8_t>> sent;
  std::vector<float> audio;
  for (int i = 0; i < count; ++i) {
    sent.push_back(messageFor(c, i));
    const double pause = i == 0 ? 0.0 : i == 1 ? pauseSeconds(c) : std::max(1.0, pauseSeconds(c));
    audio.insert(audio.end(), static_cast<size_t>(pause * kSampleRate), 0.0f);
    const std::vector<float> t = transmission(c, sent.back());
    audio.insert(audio.end(), t.begin(), t.end());
  }
  const Reception r = receive(c.framing, audio);
  ASSERT_EQ(r.messages.size(), sent.size()) << caseName(c);
  for (size_t i = 0; i < sent.size(); ++i)
    EXPECT_TRUE(r.messages[i] == asText(sent[i])) << caseName(c) << ": message " << i << " has "
                                                  << r.messages[i].size() << " bytes, sent " << sent[i].size();
  EXPECT_TRUE(r.cutShort.empty()) << caseName(c);
}

INSTANTIATE_TEST_SUITE_P(AllModesAndFramings, BackToBack, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<BackToBackCase>& info) {
                           std::string name = modeParams(info.param.mode).code;
                           return name + "_" + framingName(info.param.framing);
                         });

// The second transmission stops in the middle of its data: the first arrives whole, the
// second is handed on as cut short with the bytes that arrived, and nothing of either leaks
// into the other.
TEST(BackToBackCutShort, WhatArrivedIsKeptAndMarkedInEveryFraming) {
  for (FramingMode framing : {SYNC_NOE, SYNC_EOM, ASYNC_EOM}) {
    const BackToBackCase c{kMode600Short, framing};
    const std::vector<uint8_t> first = messageFor(c, 0);
    const std::vector<uint8_t> second(400, 'x');
    std::vector<float> audio = transmission(c, first);
    const std::vector<float> t = transmission(c, second);
    audio.insert(audio.end(), t.begin(), t.begin() + t.size() / 2);
    const Reception r = receive(framing, audio);
    ASSERT_EQ(r.messages.size(), 1u) << framingName(framing);
    EXPECT_TRUE(r.messages[0] == asText(first)) << framingName(framing);
    ASSERT_EQ(r.cutShort.size(), 1u) << framingName(framing);
    // Half the audio holds about half the message; what follows the cut is the receiver's
    // reading of silence until it gives up.
    const std::string& got = r.cutShort[0];
    const size_t good = std::min(got.find_first_not_of('x'), got.size());
    EXPECT_GE(good, 100u) << framingName(framing);
    EXPECT_LT(good, second.size()) << framingName(framing);
  }
}

// A preamble with no data behind it, then digital silence (what the receiver takes for a
// preamble in noise, or a transmission that stops at its data): the receiver gives up at its
// first carrier decision, and hands on at most the block it had decoded before it (at 75 and
// 150 bit/s nothing), not the decoder's reading of the silence it judged.
TEST(BackToBackCutShort, APreambleFollowedBySilenceIsGivenUpAtTheFirstDecision) {
  for (DataRateMode mode : {kMode75Short, kMode150Short, kMode600Short, kMode2400Short}) {
    const BackToBackCase c{mode, SYNC_NOE};
    std::vector<float> audio = transmission(c, std::vector<uint8_t>(200, 'x'));
    // 8 lead-in symbols and the three 0.2 s preamble frames, at 9600 samples/s.
    audio.resize(8 * 4 + 3 * 1920);
    const Reception r = receive(SYNC_NOE, audio);
    EXPECT_TRUE(r.messages.empty()) << caseName(c);
    std::string handedOn;
    for (const std::string& part : r.cutShort) handedOn += part;
    const size_t limit = mode <= kMode150Long ? 0 : static_cast<size_t>(modeParams(mode).blockBits / 8);
    EXPECT_LE(handedOn.size(), limit) << caseName(c);
    int dataStates = 0, givenUp = 0;
    for (const std::string& line : r.lines) {
      dataStates += line.find("Receiving Data") != std::string::npos;
      givenUp += line.find("DCD DECISION/VITERBI STATE RESET REQUEST") != std::string::npos;
    }
    EXPECT_EQ(dataStates, 1) << caseName(c) << ": the receiver must have taken the preamble";
    EXPECT_EQ(givenUp, 1) << caseName(c) << ": silence must end the reception";
  }
}

// 4800 bit/s writes no de-interleaver, whose reading brings the carrier decision everywhere
// else: a transmission cut off in its data (no end-of-message pattern and no flush behind it)
// left the receiver decoding the noise behind it for as long as it lasted. Now the decision
// comes every 0.6 s (its interleaver block) and ends it.
TEST(BackToBackCutShort, UncodedReceptionEndsWhenItsSignalStops) {
  for (FramingMode framing : {SYNC_NOE, SYNC_EOM}) {
    const BackToBackCase c{kMode4800Uncoded, framing};
    std::vector<float> audio = transmission(c, std::vector<uint8_t>(3000, 'x'));
    audio.resize(audio.size() / 2);
    std::mt19937 rng(4);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (int i = 0; i < 8 * kSampleRate; ++i) audio.push_back(noise(rng));
    const Reception r = receive(framing, audio);
    int givenUp = 0;
    for (const std::string& line : r.lines)
      givenUp += line.find("DCD DECISION/VITERBI STATE RESET REQUEST") != std::string::npos;
    EXPECT_EQ(givenUp, 1) << framingName(framing) << ": the noise must end the reception, once";
    ASSERT_EQ(r.cutShort.size(), 1u) << framingName(framing);
    // About half the message, and at most two interleaver blocks (360 bytes each) of the noise.
    const std::string& got = r.cutShort[0];
    const size_t good = std::min(got.find_first_not_of('x'), got.size());
    EXPECT_GE(good, 1000u) << framingName(framing);
    EXPECT_LT(got.size() - good, 2 * 360u) << framingName(framing);
  }
}

// Noise behind a coded transmission cut off in its data ends the reception at the first
// interleaver block of noise alone: a block holds its carrier below 30 % of its known symbols
// wrong in sign, or, with thousands of them (long interleave), below what noise could come to
// (about 46 %), and noise gives half.
TEST(BackToBackCutShort, CodedReceptionEndsInTheNoiseBehindIt) {
  for (DataRateMode mode : {kMode150Long, kMode600Short, kMode2400Long}) {
    const int blockBytes = modeParams(mode).blockBits / 8;
    const BackToBackCase c{mode, SYNC_NOE};
    std::vector<float> audio = transmission(c, std::vector<uint8_t>(4 * blockBytes, 'x'));
    audio.resize(audio.size() * 3 / 4);
    const double blockSeconds = 0.2 * modeParams(mode).blockBits / modeParams(mode).stepBits;
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (int i = 0; i < static_cast<int>(6 * blockSeconds * kSampleRate); ++i) audio.push_back(noise(rng));
    const Reception r = receive(SYNC_NOE, audio);
    ASSERT_EQ(r.cutShort.size(), 1u) << caseName(c);
    const std::string& got = r.cutShort[0];
    const size_t good = std::min(got.find_first_not_of('x'), got.size());
    EXPECT_GE(good, static_cast<size_t>(blockBytes)) << caseName(c);
    EXPECT_LT(got.size() - good, 2u * blockBytes) << caseName(c) << ": the noise kept the reception";
  }
}

}  // namespace
}  // namespace rqvel

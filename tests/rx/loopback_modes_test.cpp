// Every data mode through the 48 kHz sound path (interpolation, 16-bit samples, anti-alias
// decimation), no noise: the message comes back byte for byte, the EOM is recognised and the
// receiver returns to idle.
#include <gtest/gtest.h>

#include "loopback_support.h"
#include "modem/tx/frame_async.h"

namespace rqvel {
namespace {

using namespace rqvel::testing;

struct ModeCase {
  DataRateMode mode;
  size_t bytes;
};

// About 2000 bytes from 600 bit/s up, fewer where a byte takes long.
const ModeCase kModes[] = {
    {kMode75Short, 40},    {kMode75Long, 60},      {kMode150Short, 150},  {kMode150Long, 150},
    {kMode300Short, 600},  {kMode300Long, 600},    {kMode600Short, 2000}, {kMode600Long, 2000},
    {kMode1200Short, 2000}, {kMode1200Long, 2000}, {kMode2400Short, 2000}, {kMode2400Long, 2000},
    {kMode2400Voice, 2000}, {kMode4800Uncoded, 2000},
};

class LoopbackModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(LoopbackModes, SyncEomMessageComesBackExactly) {
  const ModeCase c = GetParam();
  // The seed depends on the mode, so each mode gets its own bytes and a failure repeats exactly.
  const auto message = randomBytes(c.bytes, 100 + c.mode);
  const auto audio = transmitAudio(c.mode, TxVariant::SyncEom, message);
  RecordingReceiver rx;
  // Must exist before any samples are fed: it replaces the receiver's event sink and byte hook,
  // and its collector is what recognises the end of message and resets the modem.
  MessageAssembler assembler(rx, SYNC_EOM);
  // 1234 is not a multiple of the block size, so the transmission starts in the middle of a
  // receive block.
  rx.feedSilence(1234);
  rx.feed(throughSoundCard(audio));
  rx.drain();
  ASSERT_EQ(assembler.messages.size(), 1u) << modeParams(c.mode).name;
  // Compared inside EXPECT_TRUE so that a failure reports the size instead of dumping random
  // bytes.
  EXPECT_TRUE(assembler.messages[0] == asText(message)) << modeParams(c.mode).name << ": got "
                                                        << assembler.messages[0].size() << " bytes";
  // logged() searches for a substring, so the line ending is included to keep a mode name from
  // matching as the start of a longer one.
  EXPECT_TRUE(rx.logged("Preamble Autobaud: " + std::string(modeParams(c.mode).name) + "\r\n"));
  EXPECT_TRUE(rx.logged("EOM Detected Modem Reset\r\n"));
  EXPECT_FALSE(rx.modem->isReceiving());
  EXPECT_EQ(rx.modem->rxMode(), kIdleRxMode);
  // Exactly one sync: neither the data nor the silence fed by drain may be taken for another
  // preamble.
  EXPECT_EQ(rx.countEvents(EV_RX_SYNC), 1);
  // The uncoded mode is expected to raise no data state marker, all the others exactly one.
  EXPECT_EQ(rx.dataMarkers, c.mode == kMode4800Uncoded ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(AllDataModes, LoopbackModes, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                           // The code becomes part of the test name, so it must be unique among
                           // the cases and hold only letters, digits and underscores.
                           return std::string(modeParams(info.param.mode).code);
                         });

TEST(LoopbackFramings, AsyncEomTextComesBack) {
  const std::string text =
      "ZCZC rqvel asynchronous test message\r\nTHE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890\r\nNNNN";
  for (DataRateMode mode : {kMode600Short, kMode2400Long, kMode75Short}) {
    const auto framed = frameAsync(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    // Framing can yield no value, and the result is dereferenced on the next line, so the test has
    // to stop here in that case.
    ASSERT_TRUE(framed.has_value());
    const auto audio = transmitAudio(mode, TxVariant::AsyncEom, *framed);
    RecordingReceiver rx;
    MessageAssembler assembler(rx, ASYNC_EOM);
    rx.feedSilence(777);
    rx.feed(throughSoundCard(audio));
    rx.drain();
    ASSERT_EQ(assembler.messages.size(), 1u) << modeParams(mode).name;
    // The result is compared with the plain text, not the framed bytes, so the collector has to
    // undo the asynchronous framing as well.
    EXPECT_EQ(assembler.messages[0], text) << modeParams(mode).name;
    EXPECT_FALSE(rx.modem->isReceiving());
  }
}

// Nothing in this variant marks the end of the message, so the receiver has to close it on the
// flush that follows the data.
TEST(LoopbackFramings, SyncNoEomMessageEndsAtTheFlush) {
  for (DataRateMode mode : {kMode1200Short, kMode300Long}) {
    auto message = randomBytes(300, 7 + mode);
    message.back() = 0x5A;  // trailing zero bytes cannot be told from the flush
    const auto audio = transmitAudio(mode, TxVariant::SyncNoEom, message);
    RecordingReceiver rx;
    MessageAssembler assembler(rx, SYNC_NOE);
    rx.feedSilence(300);
    rx.feed(throughSoundCard(audio));
    rx.drain();
    ASSERT_EQ(assembler.messages.size(), 1u) << modeParams(mode).name;
    EXPECT_TRUE(assembler.messages[0] == asText(message)) << modeParams(mode).name;
    // The assembler files a message here when it ended by signal loss, so an empty list shows that
    // the flush was recognised before the receiver went idle.
    EXPECT_TRUE(assembler.cutShort.empty());
    EXPECT_TRUE(rx.logged("Post EOM Modem Reset\r\n"));
  }
}

}  // namespace
}  // namespace rqvel

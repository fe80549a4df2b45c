// Received bytes on the data-port path: what the host gets and when the receiver is reset.
// The decoded bytes are fed as the receiver hands them out (synchronous bytes bit-reversed,
// start/stop frames as a raw bit stream).
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "hostport/bytestream/bit_reverse.h"
#include "hostport/received_data_delivery.h"
#include "hostport/station_ports_fixture.h"
#include "modem/modem_core.h"
#include "modem/tx/frame_async.h"
#include "support/recorded_events.h"

namespace rqvel::test {
namespace {

const std::vector<uint8_t> kEom = {0x4B, 0x65, 0xA5, 0xB2};

class DataPortDelivery : public StationPortsFixture {
 protected:
  DataPortDelivery() {
    applySettingsDefaults(settings);
    settings.catPort = 0;
    settings.dataPort = 6;
    settings.dataBaud = 115200;
    makePorts().OpenDataPort();
    modem.setEventSink([this](unsigned code, const float* payload) {
      if (code != EV_TEXT || isEventSentinel(payload)) return;
      std::lock_guard lock(mutex);
      resets.push_back(eventText(payload));
    });
    delivery = std::make_unique<ReceivedDataDelivery>(settings, console, modem, *ports, dir.path());
    dataPty.drain(20, 5);
  }

  void framing(FramingMode mode) {
    settings.framingMode = mode;
    delivery->setFramingMode(mode);
  }
  void feed(const std::vector<uint8_t>& raw) {
    for (uint8_t b : raw) delivery->OnDecodedByte(b);
  }
  // The receiver's bytes for a synchronous message: each bit-reversed, then the end pattern
  // as it is on the air (or damaged), then the transmitter's flush of zeros.
  static std::vector<uint8_t> syncAir(const std::string& text, std::vector<uint8_t> eom) {
    std::vector<uint8_t> raw;
    for (unsigned char c : text) raw.push_back(reverseBits(c));
    raw.insert(raw.end(), eom.begin(), eom.end());
    raw.insert(raw.end(), 40, 0);
    return raw;
  }
  // ASYNC_EOM: start/stop frames (with the NUL terminator), the pattern and the flush.
  static std::vector<uint8_t> asyncAir(const std::string& text, std::vector<uint8_t> eom) {
    std::vector<uint8_t> raw = *frameAsync(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    raw.insert(raw.end(), eom.begin(), eom.end());
    raw.insert(raw.end(), 40, 0);
    return raw;
  }
  // The receiver resets so far: "EOM" for the end-of-message reset, "POST" for the post-EOM one.
  std::vector<std::string> resetKinds() {
    std::lock_guard lock(mutex);
    std::vector<std::string> kinds;
    for (const std::string& line : resets) {
      if (line.find("Post EOM Modem Reset") != std::string::npos) kinds.push_back("POST");
      else if (line.find("EOM Detected Modem Reset") != std::string::npos) kinds.push_back("EOM");
    }
    return kinds;
  }
  std::string hostGets() { return dataPty.drain(300, 30); }

  ModemCore modem;
  std::unique_ptr<ReceivedDataDelivery> delivery;
  std::mutex mutex;
  std::vector<std::string> resets;
};

class DataPortDeliveryByFraming : public DataPortDelivery, public ::testing::WithParamInterface<FramingMode> {
 protected:
  std::vector<uint8_t> air(const std::string& text, std::vector<uint8_t> eom) {
    return GetParam() == SYNC_EOM ? syncAir(text, std::move(eom)) : asyncAir(text, std::move(eom));
  }
};

// "iZ" is 69 5A, a fragment of the pattern as the asynchronous deframer can leave it; in the
// middle of a message, even followed by NUL bytes, it is data, and so are the other fragments.
TEST_P(DataPortDeliveryByFraming, FragmentsInsideAMessageArriveWholeAndOnlyTheRealEndResets) {
  framing(GetParam());
  const std::string text = std::string("SEE iZ HERE, BINARY iZ") + '\0' + '\0' + "\xD2\x5A" + '\0' + '\0' +
                           "\xD2\xA6" + '\0' + '\0' + "MORE AFTER IT\r\n";
  feed(air(text, kEom));
  const std::string got = hostGets();
  ASSERT_GE(got.size(), text.size());
  EXPECT_EQ(got.substr(0, text.size()), text);
  EXPECT_EQ(resetKinds(), std::vector<std::string>{"EOM"});
  EXPECT_EQ(console.eventMessages(), std::vector<std::string>{});
}

// A pattern whose last byte was damaged leaves a fragment at the very end of the data, and
// nothing but the flush follows: that still ends the message.
TEST_P(DataPortDeliveryByFraming, ADamagedPatternAtTheEndStillEndsTheMessage) {
  framing(GetParam());
  const std::string text = "THE MESSAGE\r\n";
  feed(air(text, {0x4B, 0x65, 0xA5, 0x00}));
  EXPECT_EQ(hostGets().substr(0, text.size()), text);
  EXPECT_EQ(resetKinds(), std::vector<std::string>{"POST"});
  EXPECT_EQ(console.eventMessages(), std::vector<std::string>{"Post EOM Reset Flag Count: 2 \r\n"});
}

INSTANTIATE_TEST_SUITE_P(EomFramings, DataPortDeliveryByFraming, ::testing::Values(SYNC_EOM, ASYNC_EOM));

TEST_F(DataPortDelivery, AFullFormBehindStartStopDataEndsTheMessageWhereItStands) {
  framing(ASYNC_EOM);
  // 69 5A 9B: what the deframer makes of the raw pattern behind start/stop data.
  const std::string text = std::string("DATA") + "\x69\x5A\x9B";
  feed(asyncAir(text, {}));
  EXPECT_EQ(hostGets().substr(0, text.size()), text);
  EXPECT_EQ(resetKinds(), std::vector<std::string>{"EOM"});
  EXPECT_EQ(console.eventMessages(), std::vector<std::string>{"Hardware Modem Detected\r\n"});
}

// SYNC_NOE carries no pattern: its bytes all arrive, and only the transmitter's flush behind
// them ends the message, so that a transmission right behind is heard from its preamble.
TEST_F(DataPortDelivery, SyncNoeCarriesNoPatternAndEndsAtTheFlush) {
  framing(SYNC_NOE);
  const std::string text = std::string("iZ\xD2\xA6\xA5") + '\0' + '\0' + "END";
  feed(syncAir(text, {0x4B, 0x65, 0xA5, 0x00}));
  EXPECT_EQ(hostGets().substr(0, text.size() + 4), text + "\xD2\xA6\xA5" + '\0');
  EXPECT_EQ(resetKinds(), std::vector<std::string>{"POST"});
}

// Nobody to take the data (the port closed, its device gone): said once a message, and the
// message still ends and resets the receiver.
TEST_F(DataPortDelivery, DataThePortCannotTakeIsReportedOnceAMessage) {
  framing(SYNC_EOM);
  ports->CloseDataPort();
  for (const char* text : {"FIRST MESSAGE", "SECOND MESSAGE"}) {
    delivery->onDataStateMarker();
    feed(syncAir(text, kEom));
  }
  const std::vector<std::string> lines = console.eventMessages();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Received data for the host lost: the data port is not open\r\n"), 2)
      << console.paneText(PaneId::Event);
  EXPECT_EQ(resetKinds(), (std::vector<std::string>{"EOM", "EOM"}));
}

// What the event stream reports of each message, whatever way its end came: the bytes without
// the pattern and the flush, and whether the end was whole.
struct ReportCase {
  const char* name;
  FramingMode framing;
  std::vector<uint8_t> eom;
  ReceivedEnd end;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class DataPortDeliveryReport : public DataPortDelivery, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(DataPortDeliveryReport, TheMessageIsReportedOnceWithItsEnd) {
  const ReportCase& c = GetParam();
  StationEvents events;
  RecordedEvents recorded;
  StationSubscription subscription(events, recorded);
  delivery->setStationEvents(&events);
  framing(c.framing);
  const std::string text = std::string("REPORTED iZ") + '\0' + "\xD2 MESSAGE\r\n";
  delivery->onDataStateMarker();
  feed(c.framing == ASYNC_EOM ? asyncAir(text, c.eom) : syncAir(text, c.eom));
  delivery->onReceiverIdle();  // the reset's own idle, or a later one: never a second report
  const std::vector<ReceivedMessage> got = recorded.all<ReceivedMessage>();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, c.framing == SYNC_NOE ? text + "\xD2\xA6\xA5" : text);
  EXPECT_EQ(got[0].end, c.end);
  EXPECT_EQ(got[0].framing, c.framing);
  EXPECT_EQ(recorded.all<MessageStarted>().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, DataPortDeliveryReport,
    ::testing::Values(ReportCase{"SyncWholePattern", SYNC_EOM, kEom, ReceivedEnd::Complete},
                      ReportCase{"AsyncWholePattern", ASYNC_EOM, kEom, ReceivedEnd::Complete},
                      ReportCase{"AsyncDamagedPattern", ASYNC_EOM, {0x4B, 0x65, 0xA5, 0x00}, ReceivedEnd::Damaged},
                      ReportCase{"SyncNoeAtTheFlush", SYNC_NOE, {0x4B, 0x65, 0xA5, 0x00}, ReceivedEnd::Complete}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataPortDelivery, ASignalLostMidMessageIsReportedCutShort) {
  StationEvents events;
  RecordedEvents recorded;
  StationSubscription subscription(events, recorded);
  delivery->setStationEvents(&events);
  framing(SYNC_EOM);
  delivery->onDataStateMarker();
  for (unsigned char c : std::string("HALF A MESS")) delivery->OnDecodedByte(reverseBits(c));
  delivery->onReceiverIdle();
  const std::vector<ReceivedMessage> got = recorded.all<ReceivedMessage>();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, "HALF A MESS");
  EXPECT_EQ(got[0].end, ReceivedEnd::CutShort);
}

}  // namespace
}  // namespace rqvel::test

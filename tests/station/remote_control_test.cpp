// The host protocol on the data port, spoken by a scripted host over a pseudo-terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "remote_control_fixture.h"
#include "rx/loopback_support.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;

// Each test plays the host. Bytes go into the pseudo-terminal, the polling thread hands them to
// RemoteControl, and the outcome is read back as reply bytes, recorded transmissions, console
// fields or the trace of DTR and RTS calls. The polling thread is already running when a test body
// starts. hostCommands returns once the station has counted the input as processed, while
// hostSends returns at once, so a test using hostSends has to wait for an event, a reply or a
// transmission before it checks anything.
class RemoteControlTest : public RemoteControlFixture {
 protected:
  // A failed assertion inside startPolling only leaves that function, but googletest skips the
  // test body after a fatal failure in the constructor.
  RemoteControlTest() { startPolling(); }
};

struct Exchange {
  std::string send;   // CR LF is added
  std::string reply;  // empty: no reply
};

// Settings commands answered by nothing, queries by their text and value; each query after
// the command that changed what it reports.
std::vector<Exchange> exactReplies(ModemCore& modem) {
  return {
      {"<<CMD:DATA RATE?>>", "<<CMD:DATA RATE?>>600L\r\n"},
      {"<<CMD:DATA RATE>>4800U", ""},         {"<<CMD:DATA RATE?>>", "<<CMD:DATA RATE?>>4800U\r\n"},
      {"<<CMD:DATA RATE>>2400L", ""},         {"<<CMD:DATA RATE?>>", "<<CMD:DATA RATE?>>2400L\r\n"},
      {"<<CMD:DATA RATE>>1200L", ""},         {"<<CMD:DATA RATE?>>", "<<CMD:DATA RATE?>>1200L\r\n"},
      {"<<CMD:DATA RATE>>600L", ""},          {"<<CMD:DATA RATE?>>", "<<CMD:DATA RATE?>>600L\r\n"},
      {"<<CMD:DATA RATE>>300L", ""},          {"<<CMD:DATA RATE?>>", "<<CMD:DATA RATE?>>300L\r\n"},
      {"<<CMD:DATA RATE>>150L", ""},          {"<<CMD:DATA RATE?>>", "<<CMD:DATA RATE?>>150L\r\n"},
      {"<<CMD:DATA RATE>>75L", ""},           {"<<CMD:DATA RATE?>>", "<<CMD:DATA RATE?>>75L\r\n"},
      {"<<CMD:DATA RATE>>2400v", ""},         {"<<CMD:DATA RATE?>>", "<<CMD:DATA RATE?>>2400V\r\n"},
      {"<<CMD:DATA RATE>>2400S", ""},         {"<<CMD:DATA RATE?>>", "<<CMD:DATA RATE?>>2400S\r\n"},
      {"<<CMD:DATA RATE>>1200S", ""},         {"<<CMD:DATA RATE?>>", "<<CMD:DATA RATE?>>1200S\r\n"},
      {"<<CMD:DATA RATE>>600S", ""},          {"<<CMD:DATA RATE?>>", "<<CMD:DATA RATE?>>600S\r\n"},
      {"<<CMD:DATA RATE>>300S", ""},          {"<<CMD:DATA RATE?>>", "<<CMD:DATA RATE?>>300S\r\n"},
      {"<<CMD:DATA RATE>>150S", ""},          {"<<CMD:DATA RATE?>>", "<<CMD:DATA RATE?>>150S\r\n"},
      {"<<CMD:DATA RATE>>75S", ""},           {"<<CMD:DATA RATE?>>", "<<CMD:DATA RATE?>>75S\r\n"},
      {"<<CMD:MODE?>>", "<<CMD:MODE?>>ASYNC_EOM\r\n"},
      {"<<CMD:MODE SYNC_NOE>>", ""},          {"<<CMD:MODE?>>", "<<CMD:MODE?>>SYNC_NOE\r\n"},
      {"<<CMD:MODE SYNC_EOM>>", ""},          {"<<CMD:MODE?>>", "<<CMD:MODE?>>SYNC_EOM\r\n"},
      {"<<CMD:MODE ASYNC_EOM>>", ""},         {"<<CMD:MODE?>>", "<<CMD:MODE?>>ASYNC_EOM\r\n"},
      {"<<CMD:PSK CAR?>>", "<<CMD:PSK CAR?>>1800\r\n"},
      {"<<CMD:PSK CAR 1650>>", ""},           {"<<CMD:PSK CAR?>>", "<<CMD:PSK CAR?>>1650\r\n"},
      {"<<CMD:PSK CAR 1500>>", ""},           {"<<CMD:PSK CAR?>>", "<<CMD:PSK CAR?>>1500\r\n"},
      {"<<CMD:PSK CAR 1800>>", ""},           {"<<CMD:PSK CAR?>>", "<<CMD:PSK CAR?>>1800\r\n"},
      {"<<CMD:ALARM?>>", "<<CMD:ALARM?>>DISABLE\r\n"},
      {"<<CMD:ALARM ENABLE>>", ""},           {"<<CMD:ALARM?>>", "<<CMD:ALARM?>>ENABLED\r\n"},
      {"<<CMD:ALARM DISABLE>>", ""},          {"<<CMD:ALARM?>>", "<<CMD:ALARM?>>DISABLE\r\n"},
      {"<<CMD:RON?>>", "<<CMD:RON?>>DISABLE\r\n"},
      {"<<CMD:RON ENABLE>>", ""},             {"<<CMD:RON?>>", "<<CMD:RON?>>ENABLED\r\n"},
      {"<<CMD:RON DISABLE>>", ""},            {"<<CMD:RON?>>", "<<CMD:RON?>>DISABLE\r\n"},
      {"<<CMD:TRANS?>>", "<<CMD:TRANS?>>DISABLE\r\n"},
      {"<<CMD:TRANS ENABLE>>", ""},           {"<<CMD:TRANS?>>", "<<CMD:TRANS?>>ENABLED\r\n"},
      {"<<CMD:TRANS DISABLE>>", ""},          {"<<CMD:TRANS?>>", "<<CMD:TRANS?>>DISABLE\r\n"},
      {"<<CMD:TX?>>", "<<CMD:TX?>>RX\r\n"},
      {"<<CMD:MDM STATE?>>", std::string("<<CMD:MDM STATE?>>") + modem.getStatusText() + "\r\n"},
      {"<<CMD:RXDATARATE?>>", std::string("<<CMD:RXDATARATE?>>") + modem.getRxModeName() + "\r\n"},
      {"<<CMD:VER?>>", "<<CMD:VER?>>v200b1000tb1001\r\n"},
      {"<<CMD:KILLTX>>", "<<CMD:KILLTX>>\r\n"},
      {"<<CMD:RESET MDM>>", ""},
  };
}

// The same bytes on the pseudo-terminal data port and from a program on the TCP host port.
class RemoteControlOnEachPort : public RemoteControlFixture, public ::testing::WithParamInterface<bool> {
 protected:
  RemoteControlOnEachPort() {
    if (GetParam()) startPollingOnTcp();
    else startPolling();
  }
};

TEST_P(RemoteControlOnEachPort, EveryCommandGivesItsExactReply) {
  for (const Exchange& e : exactReplies(modem)) {
    SCOPED_TRACE(e.send);
    hostCommands(e.send + "\r\n");
    EXPECT_EQ(hostReads(e.reply.empty() ? 0 : 1000), e.reply);
  }
  EXPECT_TRUE(transmissions().empty());
  EXPECT_EQ(exits, 0);
}

INSTANTIATE_TEST_SUITE_P(Ports, RemoteControlOnEachPort, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tcp" : "Pty"; });

// One command has to update several holders of the same value: the stored settings, the modem or
// the delivery object, and the control or status field on the console. Each holder is checked,
// since one left behind would make the station show one value and use another.
TEST_F(RemoteControlTest, SettingCommandsReachTheModemTheSettingsAndTheControls) {
  for (const char* command : {"<<CMD:DATA RATE>>2400S\r\n", "<<CMD:MODE SYNC_NOE>>\r\n",
                              "<<CMD:PSK CAR 1650>>\r\n", "<<CMD:ALARM ENABLE>>\r\n", "<<CMD:RON ENABLE>>\r\n",
                              "<<CMD:TRANS ENABLE>>\r\n"})
    hostCommands(command);
  // 10 is the mode number behind 2400S, and the status field spells the same mode out as 2400 BPS
  // SHORT.
  EXPECT_EQ(modem.txMode(), 10);
  EXPECT_EQ(settings.dataRateMode, 10);
  EXPECT_EQ(console.statusField(StatusFieldId::TxMode), "2400 BPS SHORT");
  EXPECT_EQ(settings.framingMode, SYNC_NOE);
  EXPECT_EQ(delivery->framingMode(), SYNC_NOE);
  EXPECT_EQ(console.controlText(ControlId::FramingSelector), "SYNC_NOE");
  EXPECT_EQ(settings.carrierHz, 1650);
  EXPECT_EQ(modem.carrierFrequency(), 1650);
  EXPECT_EQ(console.controlText(ControlId::CarrierSelector), "1650");
  // The pairs copy the settings fields when the loop starts, which is after all six commands, so
  // they hold the final values.
  for (auto [box, field] : {std::pair{ControlId::EomAlarm, settings.eomAlarm}, {ControlId::Ron, settings.ronMode},
                            {ControlId::Trans, settings.transMode}}) {
    EXPECT_EQ(field, 1);
    EXPECT_EQ(console.controlChecked(box), 1);
  }
  // Every command ends idle with DTR down, having raised it while the input came in.
  EXPECT_EQ(console.statusField(StatusFieldId::Status), kStatusIdle);
  // startPolling clears the trace after opening the port, so the first entry comes from the first
  // command and not from the opening.
  const PortTrace lines = lineCalls(data->trace());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "dtr 1");
  EXPECT_EQ(lines.back(), "dtr 0");
}

// A known prefix with an unknown rest, or an unknown command: the whole input comes back
// behind "<<CMD:ERROR>>", and the same line goes to the event pane.
TEST_F(RemoteControlTest, PrefixErrorsEchoTheWholeInput) {
  // Matching is exact and depends on case: 2400V is refused although 2400v is accepted, and so is
  // ver? in small letters. EXIT without MDM must not end the station.
  for (const std::string input :
       {"<<CMD:DATA RATE>>2400V\r\n", "<<CMD:DATA RATE>>9600S\r\n", "<<CMD:MODE FS1052_BRD>>\r\n",
        "<<CMD:PSK CAR 2000>>\r\n", "<<CMD:RESET ALL>>\r\n", "<<CMD:EXIT>>\r\n", "<<CMD:ALARM ON>>\r\n",
        "<<CMD:RON OFF>>\r\n", "<<CMD:TRANS ON>>\r\n", "<<CMD:TXX?>>\r\n", "<<CMD:MDM?>>\r\n", "<<CMD:RX?>>\r\n",
        "<<CMD:HELLO>>\r\n", "<<CMD:ver?>>\r\n"}) {
    SCOPED_TRACE(input);
    hostCommands(input);
    // The input keeps its own CR LF and the reply adds another, so "<<CMD:RX?>>\r\n" comes back as
    // "<<CMD:ERROR>><<CMD:RX?>>\r\n\r\n".
    const std::string reply = "<<CMD:ERROR>>" + input + "\r\n";
    EXPECT_EQ(hostReads(), reply);
    EXPECT_TRUE(waitForEvent(reply));
  }
  EXPECT_EQ(exits, 0);
  // 7 is the untouched default, so neither of the two refused data rates was stored.
  EXPECT_EQ(settings.dataRateMode, 7);
}

// A 300 baud line hands the command over a byte at a time, 33 ms apart (the station waits 133 ms,
// forty bit times, before it takes a quiet line for the end of a write).
class RemoteControlSlowLine : public RemoteControlFixture {
 protected:
  // The baud rate has to be set before the port is opened and polling starts. That is why this
  // class derives from RemoteControlFixture and not from RemoteControlTest, whose constructor
  // would already have started both at 115200.
  RemoteControlSlowLine() {
    settings.dataBaud = 300;
    startPolling();
  }
};

// If the station broke the command up, the parser would see only a later part and answer with an
// error, as in the split command test. The 33 ms between bytes stay well below the 133 ms wait.
TEST_F(RemoteControlSlowLine, OneHostWriteIsOneChunkEvenWhenTheLineDeliversItByteByByte) {
  const auto start = Clock::now();
  const std::string command = "<<CMD:VER?>>\r\n";
  for (std::size_t i = 0; i < command.size(); ++i) {
    // Ten bits at 300 baud take 33.3 ms. Each byte is timed from the common start, so delays do
    // not add up: the last of the 14 bytes is due at 13 x 33.333 = 433 ms.
    std::this_thread::sleep_until(start + i * 33333us);
    hostSends(command.substr(i, 1));
  }
  EXPECT_EQ(hostReads(), "<<CMD:VER?>>v200b1000tb1001\r\n");
}

TEST_F(RemoteControlTest, PlainTextIsTransmittedOnceAfterTheEndGapWithTheCurrentFraming) {
  // The framing is set in both places that the MODE command would change, the settings and the
  // delivery object.
  settings.framingMode = SYNC_EOM;
  delivery->setFramingMode(SYNC_EOM);
  hostSends("FIRST PART ");
  std::this_thread::sleep_for(80ms);  // within the end gap: the same message
  hostSends("SECOND PART\r\n");
  const auto lastByte = Clock::now();
  ASSERT_TRUE(waitForTransmissions(1));
  // Twice the end gap is long enough for a repeated transmission to show up, which gives the count
  // of one below its meaning.
  std::this_thread::sleep_for(300ms);
  const auto sent = transmissions();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, "FIRST PART SECOND PART\r\n");
  EXPECT_EQ(sent[0].framing, SYNC_EOM);
  EXPECT_FALSE(sent[0].transparent);
  EXPECT_GE(sent[0].at - lastByte, 150ms);
  EXPECT_EQ(console.paneText(PaneId::LastSent), "FIRST PART SECOND PART\r\n");
  EXPECT_TRUE(waitForEvent("Buffering data...\r\n"));
  EXPECT_TRUE(waitForEvent("Buffering data completed.\r\n"));
  EXPECT_TRUE(waitForEvent("Sending buffered message.\r\n"));
  // Plain text gets no reply on the data port; its progress goes to the event pane only.
  EXPECT_EQ(hostReads(0), "");
  // DTR stays up: the transmission lowers it when it ends.
  EXPECT_EQ(lineCalls(data->trace()).back(), "dtr 1");
}

TEST_F(RemoteControlTest, MarkersWithoutACommandAreAnsweredWithAnErrorAndNothingIsSent) {
  // Either "<>" or ">>" alone is enough to make the input a command attempt, even in the middle of
  // ordinary text, so such text is refused and not transmitted.
  for (const std::string input : {"TEXT WITH <> INSIDE\r\n", "ARROWS >> HERE\r\n"}) {
    SCOPED_TRACE(input);
    hostCommands(input);
    EXPECT_EQ(hostReads(), "<<CMD:ERROR>>" + input + "\r\n");
  }
  EXPECT_TRUE(transmissions().empty());
}

// The limit is exclusive: kHostBufferLimit - 1 bytes are sent, kHostBufferLimit or more are
// refused. The fill letters contain no marker, so the input is handled as plain text.
TEST_F(RemoteControlTest, AMessageOfOneByteLessThanTheLimitIsSentWholeTheLimitItselfIsRefused) {
  const std::string fits(RemoteControl::kHostBufferLimit - 1, 'A');
  hostSends(fits);
  ASSERT_TRUE(waitForTransmissions(1));
  EXPECT_EQ(transmissions()[0].bytes, fits);

  // The refused message's tail, still arriving after the refusal, is not sent either.
  const std::string tooLong(RemoteControl::kHostBufferLimit + 500, 'B');
  // The message comes in two pieces 40 ms apart, within the end gap, so the second continues the
  // first and takes the total past the limit.
  hostSends(tooLong.substr(0, 20000));
  std::this_thread::sleep_for(40ms);
  hostSends(tooLong.substr(20000));
  EXPECT_EQ(hostReads(), "<<BUFFER ERROR: MESSAGE TOO LARGE>>\r\n");
  // The wait is longer than the end gap, so a leftover tail would have been transmitted by now. It
  // is also the pause that separates NEXT from the refused message.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(transmissions().size(), 1u);
  // The next message after a pause goes out as usual.
  hostSends("NEXT\r\n");
  ASSERT_TRUE(waitForTransmissions(2));
  EXPECT_EQ(transmissions()[1].bytes, "NEXT\r\n");
}

// 30 kB paced as a 115200 baud line delivers it (11520 bytes/s): one message, byte-exact.
TEST_F(RemoteControlTest, AThirtyKilobyteMessageAt115200BaudIsTakenWhole) {
  std::string message;
  // The running number makes the lines differ, so a lost, doubled or swapped piece shows up in the
  // comparison.
  for (int i = 0; message.size() < 30000; ++i) message += "LINE " + std::to_string(i) + " OF A LONG HOST MESSAGE\r\n";
  message.resize(30000);
  const auto start = Clock::now();
  for (std::size_t at = 0; at < message.size(); at += 115) {
    hostSends(message.substr(at, 115));
    // The due time is worked out from the total sent so far, so rounding does not build up: 9 ms
    // after 115 bytes, 19 ms after 230. The whole message takes about 2.6 s, many times the end
    // gap, so the gap has to be measured from the latest byte.
    std::this_thread::sleep_until(start + std::chrono::milliseconds((at + 115) * 1000 / 11520));
  }
  ASSERT_TRUE(waitForTransmissions(1, 5s));
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(transmissions().size(), 1u);
  EXPECT_EQ(transmissions()[0].bytes, message);
}

TEST_F(RemoteControlTest, SendFileTransmitsWhatFitsAndRefusesTheRest) {
  // 32768 bytes is the largest file accepted; the second file is one byte over.
  dir.writeFile("FILES/fits.bin", std::string(32768, 'F'));
  dir.writeFile("FILES/big.bin", std::string(32769, 'G'));
  // Opening a FIFO for reading normally blocks until a writer appears, which would stall the
  // station. It has to be refused like a missing file, and so does the directory FILES.
  ASSERT_EQ(mkfifo((dir.path() / "FILES/fifo").c_str(), 0600), 0);
  const std::string absolute = (dir.path() / "FILES/fits.bin").string();
  // "<>" ends the file name. With it, an error names only the file; without it, the whole input is
  // echoed. Relative names are looked up in the station directory, and absolute paths work too.
  const Exchange table[] = {
      {"<<CMD:SEND FILE>>FILES/big.bin<>", "<<CMD:ERROR: FILE TOO LARGE>>FILES/big.bin\r\n"},
      {"<<CMD:SEND FILE>>FILES/none.bin<>", "<<CMD:ERROR: FILE NOT FOUND>>FILES/none.bin\r\n"},
      {"<<CMD:SEND FILE>>FILES/fifo<>", "<<CMD:ERROR: FILE NOT FOUND>>FILES/fifo\r\n"},
      {"<<CMD:SEND FILE>>FILES<>", "<<CMD:ERROR: FILE NOT FOUND>>FILES\r\n"},
      {"<<CMD:SEND FILE>>FILES/fits.bin", "<<CMD:ERROR: SEND FILE TERMINATOR ERROR>><<CMD:SEND FILE>>FILES/fits.bin\r\n\r\n"},
      {"<<CMD:SEND FILE>>FILES/fits.bin<>", ""},
      {"<<CMD:SEND FILE>>" + absolute + "<>", ""},
  };
  for (const Exchange& e : table) {
    SCOPED_TRACE(e.send);
    hostCommands(e.send + "\r\n");
    EXPECT_EQ(hostReads(e.reply.empty() ? 0 : 1000), e.reply);
  }
  // Only the two accepted rows transmit, one by relative and one by absolute path, so both
  // recordings must hold the contents of fits.bin.
  ASSERT_TRUE(waitForTransmissions(2));
  for (const RecordedTransmission& t : transmissions()) {
    EXPECT_EQ(t.bytes, std::string(32768, 'F'));
    EXPECT_EQ(t.framing, ASYNC_EOM);
  }
  // In transparent mode a file goes out unframed in SYNC_EOM, on a thread of its own.
  hostCommands("<<CMD:TRANS ENABLE>>\r\n");
  hostSends("<<CMD:SEND FILE>>FILES/fits.bin<>\r\n");
  ASSERT_TRUE(waitForTransmissions(3));
  EXPECT_EQ(transmissions()[2].framing, SYNC_EOM);
  // Both transmit callbacks would record SYNC_EOM here, so this flag alone shows that the file
  // went through startTransmit and not through transmitTransparent.
  EXPECT_FALSE(transmissions()[2].transparent);
}

TEST_F(RemoteControlTest, TransModeSendsBufferedBytesTransparentlyOnThePollingThread) {
  hostCommands("<<CMD:TRANS ENABLE>>\r\n");
  // All byte values must pass unchanged, including zero and the terminal control characters. In
  // rising order '<' (60) is followed by '=' (61) and then '>' (62), so neither "<>" nor ">>"
  // occurs and the block is not taken for a command.
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  hostSends(all);
  ASSERT_TRUE(waitForTransmissions(1));
  EXPECT_TRUE(transmissions()[0].transparent);
  EXPECT_EQ(transmissions()[0].bytes, all);
}

TEST_F(RemoteControlTest, MmiCommandRunsTheRestOfTheLine) {
  hostCommands("<<CMD:MMI CMD>>ENABLE STATUS\r\n");
  // The data port is open, so STATUS changes nothing; what matters is that the line ran clean.
  EXPECT_TRUE(console.boxes().empty());
  // An unknown word does raise a box, which shows that the empty box list above means the first
  // line was accepted.
  hostCommands("<<CMD:MMI CMD>>NOSUCHWORD\r\n");
  ASSERT_EQ(console.boxes().size(), 1u);
  EXPECT_EQ(console.boxes()[0].caption, "SYNTAX ERROR");
}

TEST_F(RemoteControlTest, ExitModemEndsTheStationWithoutAReply) {
  hostCommands("<<CMD:EXIT MDM>>\r\n");
  EXPECT_EQ(exits, 1);
  // Silence is what is being tested, so the read allows 200 ms for an unwanted reply. The
  // fixture's exit callback only counts, and polling goes on.
  EXPECT_EQ(hostReads(200), "");
}

TEST_F(RemoteControlTest, ClearWhileBufferingDiscardsTheInput) {
  hostSends("A MESSAGE THE OPERATOR CLEARS\r\n");
  ASSERT_TRUE(waitForEvent("Buffering data...\r\n"));
  // The request has to arrive within the 150 ms end gap, while the text is still being buffered;
  // the station sets it back to 0 once it has acted on it.
  discardRequest = 1;
  // 400 ms is well past the end gap, so the message would have gone out by now had it not been
  // discarded.
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(transmissions().empty());
  EXPECT_EQ(discardRequest, 0);
  EXPECT_EQ(console.statusField(StatusFieldId::Status), kStatusIdle);
  // No transmission follows that could lower DTR at its end, so the discard has to do it.
  EXPECT_EQ(lineCalls(data->trace()).back(), "dtr 0");
}

TEST_F(RemoteControlTest, AMessageThatFindsTheTransmitterBusyWaitsForIt) {
  transmitterBusy = true;
  hostSends("FIRST\r\n");
  ASSERT_TRUE(waitForEvent("Sending buffered message.\r\n"));
  hostSends("SECOND\r\n");
  // Waited for, not slept on: a loaded machine can take longer than any fixed pause to poll it.
  ASSERT_TRUE(waitForPending(2));
  EXPECT_TRUE(transmissions().empty());
  EXPECT_EQ(remote->pendingTransmissions(), 2u);
  busyWhileSending = true;
  transmitterBusy = false;
  ASSERT_TRUE(waitForTransmissions(1));
  std::this_thread::sleep_for(50ms);  // the first is on the air
  EXPECT_EQ(transmissions().size(), 1u);
  transmitterBusy = false;
  ASSERT_TRUE(waitForTransmissions(2));
  EXPECT_EQ(transmissions()[0].bytes, "FIRST\r\n");
  EXPECT_EQ(transmissions()[1].bytes, "SECOND\r\n");
}

TEST_F(RemoteControlTest, AMessageTheTransmitterRefusesLowersDtr) {
  // A refused transmission never starts and so never ends, which leaves the polling side to lower
  // DTR and return the status to idle.
  refuseTransmissions = true;
  hostCommands("NOBODY SENDS THIS\r\n");
  EXPECT_TRUE(waitForEvent("Sending buffered message.\r\n"));
  EXPECT_EQ(console.statusField(StatusFieldId::Status), kStatusIdle);
  EXPECT_EQ(lineCalls(data->trace()).back(), "dtr 0");
}

// Headless, or with nobody at the window, the kill's box must not hold the polling thread:
// the kill completes and the host gets its answer.
TEST_F(RemoteControlTest, KillStopsTheTransmissionAndAnswersWithoutWaitingForItsBox) {
  settings.catPort = 5;
  settings.dtrRtsPtt = 1;
  ports->OpenCatPort();
  ASSERT_TRUE(ports->isCatPortOpen());
  cat->clearTrace();
  console.holdBoxes(true);
  hostCommands("<<CMD:KILLTX>>\r\n");
  EXPECT_EQ(hostReads(), "<<CMD:KILLTX>>\r\n");
  console.holdBoxes(false);
  EXPECT_EQ(silenced, 1);
  EXPECT_EQ(flushed, 1);
  // Closed for the kill (both lines down first), then opened again with its lines low, so the
  // next message keys the radio.
  EXPECT_TRUE(ports->isCatPortOpen()) << "the CAT port stayed closed after the kill";
  const PortTrace lines = lineCalls(cat->trace());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(PortTrace(lines.begin(), lines.begin() + 4), (PortTrace{"rts 0", "dtr 0", "dtr 0", "rts 0"}));
  EXPECT_TRUE(waitForEvent("Radio CAT Port reopened after the kill\r\n"));
  ASSERT_EQ(console.boxes().size(), 1u);
  EXPECT_EQ(console.boxes()[0].text, "WAIT: Transmit Buffer Emptying");
  EXPECT_EQ(console.boxes()[0].caption, "KILL Transmit");
  EXPECT_TRUE(waitForEvent("Message Killed by user.\r\n"));
  EXPECT_EQ(console.statusField(StatusFieldId::Status), kStatusIdle);
  EXPECT_EQ(lineCalls(data->trace()).back(), "dtr 0");
}

class KillWhileReceiving : public RemoteControlTest {
 protected:
  void SetUp() override {
    RemoteControlTest::SetUp();
    modem.setRxEnable(true);
    const std::vector<int16_t> audio = testing::toInt16(
        testing::transmitAudio(10, TxVariant::SyncEom, std::vector<uint8_t>(200, 'R')));
    for (std::size_t at = 0; at + 1920 <= audio.size() && !modem.isReceiving(); at += 1920)
      modem.receiveSamples(audio.data() + at, 1920);
    ASSERT_TRUE(modem.isReceiving());
  }
};

// On loopback audio, or with duplex on, the receiver hears the station's own transmission: the
// kill must stop it all the same.
TEST_F(KillWhileReceiving, TheStationsOwnTransmissionIsKilled) {
  transmitterBusy = true;
  hostCommands("<<CMD:KILLTX>>\r\n");
  EXPECT_EQ(hostReads(), "<<CMD:KILLTX>>\r\n");
  EXPECT_EQ(silenced, 1);
  EXPECT_TRUE(waitForEvent("Message Killed by user.\r\n"));
}

// With nothing to stop, the kill leaves the reception alone, and says so to the host and the
// operator instead of answering as if it had killed something.
TEST_F(KillWhileReceiving, NothingToStopIsRefusedAndSaidSo) {
  hostCommands("<<CMD:KILLTX>>\r\n");
  EXPECT_EQ(hostReads(), kKillRefusedReply);
  EXPECT_EQ(silenced, 0);
  EXPECT_TRUE(console.boxes().empty());
  EXPECT_TRUE(waitForEvent("Kill refused: nothing is being transmitted, and a reception is under way\r\n"));
  EXPECT_FALSE(waitForEvent("Message Killed by user.", 50ms));
}

// A message the station could not key, or could not play, is not sent as if it had been: the
// host is told why and nothing reaches the transmitter.
TEST_F(RemoteControlTest, AMessageThatCannotBeSentIsRefusedWithTheReason) {
  {
    std::lock_guard lock(refusalMutex);
    refusal = "PTT path down: the Hamlib radio (rigctld 127.0.0.1:4532) is not connected";
  }
  hostCommands("HELLO\r\n");
  EXPECT_EQ(hostReads(), "<<CMD:ERROR: TRANSMIT REFUSED>>PTT path down: the Hamlib radio (rigctld 127.0.0.1:4532) is not "
                         "connected\r\n");
  EXPECT_TRUE(transmissions().empty());
  EXPECT_TRUE(waitForEvent("Transmit refused: PTT path down"));
  {
    std::lock_guard lock(refusalMutex);
    refusal.clear();
  }
  hostCommands("HELLO AGAIN\r\n");
  ASSERT_TRUE(waitForTransmissions(1));
  EXPECT_EQ(transmissions()[0].bytes, "HELLO AGAIN\r\n");
}

}  // namespace
}  // namespace rqvel::test

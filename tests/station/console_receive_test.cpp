// The receive group: what received messages do to the receive pane, the last-message store,
// the log and the alarm, and the pane commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "console_fixture.h"
#include "modem/tx/frame_async.h"

namespace rqvel::test {
namespace {

// What the receiver decodes from an ASYNC_EOM transmission of `text`: the start/stop frames,
// then the end-of-message pattern as raw bits, then the flush.
std::vector<uint8_t> asyncTransmission(const std::string& text) {
  std::vector<uint8_t> bytes = *frameAsync(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
  for (uint8_t b : {0x4B, 0x65, 0xA5, 0xB2}) bytes.push_back(b);
  for (int i = 0; i < 8; ++i) bytes.push_back(0);
  return bytes;
}

class ConsoleReceive : public ConsoleFixture {
 protected:
  // The framing mode is held both in the settings and in the delivery, so a test that changes it
  // must set both, as the sync test below does.
  ConsoleReceive() {
    settings.framingMode = ASYNC_EOM;
    delivery->setFramingMode(ASYNC_EOM);
    // Passes the payload pointer through untouched, because a text event points to characters and
    // not to one float. The base fixture does not make this connection; tests there call the
    // console directly.
    modem.setEventSink([this](unsigned code, const float* payload) { con().onModemEvent(code, payload); });
    // No carrier is simulated, so the mode text goes straight into the field. The log test finds
    // it again as the received data rate.
    console.setStatusField(StatusFieldId::RxMode, "600 BPS LONG");
  }
  // Runs one whole message through the delivery: the data-state marker opens it, then each byte is
  // handed over in order on this thread, so the panes can be checked as soon as this returns.
  void receive(const std::string& text) {
    delivery->onDataStateMarker();
    for (uint8_t b : asyncTransmission(text)) delivery->OnDecodedByte(b);
    console.setStatusField(StatusFieldId::RxMode, "600 BPS LONG");  // the next message's carrier
  }
};

TEST_F(ConsoleReceive, MessagesAppearAsTheyArriveAndTheLastIsKept) {
  receive("HELLO");
  EXPECT_EQ(console.paneText(PaneId::Receive), "HELLO");
  EXPECT_EQ(console.paneText(PaneId::LastMessage), "HELLO");
  receive("WORLD");
  // The receive pane accumulates messages with nothing put between them, while the last-message
  // store is replaced each time.
  EXPECT_EQ(console.paneText(PaneId::Receive), "HELLOWORLD");
  EXPECT_EQ(console.paneText(PaneId::LastMessage), "WORLD");
}

TEST_F(ConsoleReceive, FifoPutsTheNewestMessageOnTop) {
  settings.fifoView = 1;
  receive("AB");
  receive("CD");
  // Only the messages change order. The characters inside each keep theirs, so the result is CDAB
  // and not DCBA.
  EXPECT_EQ(console.paneText(PaneId::Receive), "CDAB");
}

TEST_F(ConsoleReceive, DisplayOnEomShowsTheIndicatorThenTheWholeMessageWithOneAlarm) {
  settings.displayOnEom = 1;
  settings.eomAlarm = 1;
  console.setPaneText(PaneId::Receive, "earlier text");
  delivery->onDataStateMarker();
  // Records the pane only when its text changes, starting from the earlier text, so the list is
  // the sequence of displays an operator would see.
  std::vector<std::string> shown{"earlier text"};
  for (uint8_t b : asyncTransmission("12345")) {
    delivery->OnDecodedByte(b);
    const std::string pane = console.paneText(PaneId::Receive);
    if (shown.empty() || shown.back() != pane) shown.push_back(pane);
  }
  // The indicator's two texts in turn while characters arrive (the last few wait until it is
  // clear they are no end-of-message pattern), then the message alone.
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown.front(), "earlier text");
  EXPECT_EQ(shown[1], "DECODING-> -> ");
  // Starts after the first indicator and stops before the last entry, which is the finished
  // message. Each text between must be the other one of the pair, so the indicator never shows the
  // same text twice running.
  for (std::size_t i = 2; i + 1 < shown.size(); ++i)
    EXPECT_EQ(shown[i], shown[i - 1] == "DECODING-> -> " ? "DECODING -> ->" : "DECODING-> -> ");
  EXPECT_EQ(shown.back(), "12345");
  EXPECT_EQ(console.paneText(PaneId::Receive), "12345");
  EXPECT_EQ(console.paneText(PaneId::LastMessage), "12345");
  // One alarm for the whole message, however many bytes it took to arrive.
  EXPECT_EQ(console.alarms(), 1);

  settings.displayOnEom = 0;
  receive("67");
  EXPECT_EQ(console.alarms(), 1);  // never without Display on EOM
}

TEST_F(ConsoleReceive, SaveOnEomLogsTheMessageWithTheReceiveFields) {
  settings.saveOnEom = 1;
  dir.writeFile("dalog/.keep", "");
  console.setStatusField(StatusFieldId::PeakSnr, " 14");
  console.setStatusField(StatusFieldId::FreqError, "1.5 Hz");
  receive("LINE\r\nTWO");
  const std::string log = dir.readFile("dalog/12152026.da");
  EXPECT_NE(log.find("Received using Mode: ASYNC_EOM"), std::string::npos) << log;
  EXPECT_NE(log.find("Received at Data Rate: 600 BPS LONG"), std::string::npos) << log;
  EXPECT_NE(log.find("Received Peak Preamble SNR:  14db"), std::string::npos) << log;
  EXPECT_NE(log.find("Received at Freq. Error: 1.5 Hz"), std::string::npos) << log;
  EXPECT_NE(log.find("Starts Here:\r\n\r\nLINE\r\nTWO"), std::string::npos) << log;
  EXPECT_EQ(console.paneText(PaneId::LastMessage), "LINE\r\nTWO");
}

// An environment variable set for one test, restored afterwards.
class ScopedEnv {
 public:
  // Keeps the name as a pointer, so it must outlive the object; the callers pass string literals.
  // The old value is copied before setenv, which may invalidate the pointer getenv returned.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // A variable that was unset before is removed again, not left as an empty string; the optional
  // keeps those two cases apart. The change is process-wide while the object lives.
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(ConsoleReceive, MissingLogFolderIsReportedAndTheMessageStillShown) {
  settings.saveOnEom = 1;
  // Keeps anything written under the user's state folder inside the test's own directory.
  const ScopedEnv state("XDG_STATE_HOME", (dir.path() / "state").string());
  receive("HI");
  EXPECT_EQ(console.paneText(PaneId::Receive), "HI");
  // No dalog folder was made here, so saving fails and a box reports it; the pane still gets the
  // text.
  ASSERT_FALSE(console.boxes().empty());
  EXPECT_EQ(console.boxes()[0].text, "ERROR: dalog Subdirectory Missing! ");
  EXPECT_EQ(console.boxes()[0].caption, "Save On EOM");
}

// A log that cannot take the message (no folder, a full disk) loses nothing without a word: the
// message goes to the fallback log, and the event pane says where.
TEST_F(ConsoleReceive, MessageTheLogCannotTakeGoesToTheFallbackLogWithAnEventLine) {
  struct Case {
    const char* name;
    const char* reason;
    std::function<void()> breakLog;
  };
  const std::filesystem::path logPath = dir.path() / "dalog/12152026.da";
  const Case cases[] = {
      {"no log folder", "No such file or directory", [] {}},
      {"disk full", "No space left on device",
       [&] {
         std::filesystem::create_directories(dir.path() / "dalog");
         // On Linux /dev/full can be opened but refuses each write with "No space left on device",
         // so this case fails at the write and not at the open.
         std::filesystem::create_symlink("/dev/full", logPath);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without either folder. For the first case this removal is the whole
    // breakage, which is why its breakLog is empty. Removing the symlink leaves its target alone.
    std::filesystem::remove_all(dir.path() / "dalog");
    std::filesystem::remove_all(dir.path() / "state");
    // Emptied so that the search below can match only the line from this case.
    console.setPaneText(PaneId::Event, "");
    c.breakLog();
    settings.saveOnEom = 1;
    // Declared inside the loop, so the variable is restored at the end of each turn.
    const ScopedEnv state("XDG_STATE_HOME", (dir.path() / "state").string());
    receive("KEEP ME");
    const std::string fallback = (dir.path() / "state/rqvel/dalog/12152026.da").string();
    EXPECT_NE(console.paneText(PaneId::Event)
                  .find("Received message not saved to " + logPath.string() + " (" + c.reason + "): saved to " +
                        fallback + " instead"),
              std::string::npos)
        << console.paneText(PaneId::Event);
    // The event line alone would not prove the save, so the fallback file itself is read for the
    // message.
    EXPECT_NE(dir.readFile("state/rqvel/dalog/12152026.da").find("KEEP ME"), std::string::npos);
    EXPECT_EQ(console.paneText(PaneId::LastMessage), "KEEP ME");
  }
}

TEST_F(ConsoleReceive, MessageNoLogCanTakeIsSaidToBeOnlyInTheLastMessageStore) {
  settings.saveOnEom = 1;
  // An ordinary file stands where a folder is needed, so no directory can be created beneath it.
  // Both variables point at it, which closes the state folder and the temporary folder together;
  // dalog is absent as well.
  dir.writeFile("not-a-folder", "");
  const ScopedEnv state("XDG_STATE_HOME", (dir.path() / "not-a-folder").string());
  const ScopedEnv temp("TMPDIR", (dir.path() / "not-a-folder").string());
  receive("ONLY HERE");
  EXPECT_NE(console.paneText(PaneId::Event).find("nor to a fallback log: it is kept only in the last-message store"),
            std::string::npos)
      << console.paneText(PaneId::Event);
  EXPECT_EQ(console.paneText(PaneId::LastMessage), "ONLY HERE");
}

TEST_F(ConsoleReceive, HexEchoWritesEachByteToTheEventPane) {
  settings.hexView = 1;
  receive("A\r\n");
  const std::string events = console.paneText(PaneId::Event);
  // Each byte is two hex digits and a blank, and a line break follows the 0A. The 13 characters
  // are 9 for the three bytes, 2 for the line break and 2 for the digits of the next byte.
  EXPECT_EQ(events.substr(0, 13), "41 0D 0A \r\n00");
}

TEST_F(ConsoleReceive, PaneCommands) {
  // Both commands are refused while nothing has been received, and each refusal adds one box,
  // hence the indexes 0 and 1.
  con().onButtonPressed(ControlId::CopyAll);
  EXPECT_EQ(console.boxes().at(0).text, "ERROR: No message to Copy ");
  con().onButtonPressed(ControlId::GrabLast);
  EXPECT_EQ(console.boxes().at(1).text, "ERROR: No message to Grab ");
  receive("GRAB ME");
  con().onButtonPressed(ControlId::CopyAll);
  EXPECT_EQ(console.clipboardText(), "GRAB ME");
  con().onButtonPressed(ControlId::GrabLast);
  EXPECT_EQ(console.paneText(PaneId::Transmit), "GRAB ME");
  con().onButtonPressed(ControlId::Send);
  ASSERT_EQ(sent.size(), 1u);
  // The grabbed text went through the transmit pane, so this also shows that Send adds nothing to
  // it under the default settings.
  EXPECT_EQ(sent[0].bytes, "GRAB ME");
  con().onButtonPressed(ControlId::ClearReceive);
  EXPECT_EQ(console.paneText(PaneId::Receive), "");
}

TEST_F(ConsoleReceive, HexViewIsRefusedWhileDisplayOnEomIsOn) {
  con().onCheckBoxClicked(ControlId::HexAscii);
  EXPECT_EQ(settings.hexView, 1);
  // Checking Display on EOM switches an active hex view off by itself; from then on, a click on
  // the hex box is refused.
  con().onCheckBoxClicked(ControlId::DisplayOnEom);
  EXPECT_EQ(settings.displayOnEom, 1);
  EXPECT_EQ(settings.hexView, 0);
  con().onCheckBoxClicked(ControlId::HexAscii);
  EXPECT_EQ(settings.hexView, 0);
  // The click would leave the box ticked, so the refusal must untick it as well as leave the
  // setting at 0.
  EXPECT_EQ(console.controlChecked(ControlId::HexAscii), 0);
  EXPECT_EQ(console.boxes().back().text, "Not allowed when 'Display on EOM' is checked.");
  EXPECT_EQ(console.boxes().back().caption, "HEX Eng. View");
}

TEST_F(ConsoleReceive, ResetWritesTheRequestAndClearsTheIndicator) {
  // The indicator text is placed by hand, as if a message were half received when the operator
  // presses Reset.
  console.setPaneText(PaneId::Receive, "DECODING -> ->");
  con().onButtonPressed(ControlId::Reset);
  EXPECT_EQ(console.paneText(PaneId::Receive), "");
  const std::vector<std::string> lines = console.eventMessages();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Manual Modem Reset Request\r\n");
}

TEST_F(ConsoleReceive, PatternBytesInsideTheTextAreDataAndArriveWhole) {
  // The blanks after \x5A and \x4B also end the escapes; a hex digit there would be read as part
  // of the number.
  const std::string text = "PIZZA iZ TODAY \xD2\x5A AND \xDA\x4B OK";
  receive(text);
  EXPECT_EQ(console.paneText(PaneId::Receive), text);
  EXPECT_EQ(console.paneText(PaneId::LastMessage), text);
  // One end of message, at the real pattern; nothing taken for a damaged one.
  const std::string events = console.paneText(PaneId::Event);
  EXPECT_EQ(events.find("Partial EOM"), std::string::npos) << events;
  // The first and last positions agree only if the text occurs no more than once; a second reset
  // would make them differ.
  EXPECT_EQ(events.find("EOM Detected Modem Reset"), events.rfind("EOM Detected Modem Reset")) << events;
}

TEST_F(ConsoleReceive, SyncNoEomMessageEndsAtTheTransmittersFlush) {
  settings.framingMode = SYNC_NOE;
  delivery->setFramingMode(SYNC_NOE);
  settings.displayOnEom = 1;
  delivery->onDataStateMarker();
  // In this mode the bytes are handed over with their bits in reverse order. Bit i moves to 7 - i,
  // so 'N', 0x4E, becomes 0x72.
  auto reversed = [](uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    return r;
  };
  for (char c : std::string("NO EOM HERE")) delivery->OnDecodedByte(reversed(static_cast<uint8_t>(c)));
  // No end pattern is sent: the 40 zero bytes, 320 bits, are what ends the message.
  for (int i = 0; i < 40; ++i) delivery->OnDecodedByte(0);
  EXPECT_EQ(console.paneText(PaneId::Receive), "NO EOM HERE");
  EXPECT_EQ(console.paneText(PaneId::LastMessage), "NO EOM HERE");
}

TEST_F(ConsoleReceive, SignalLostCompletesWhatArrivedAndSaysSo) {
  delivery->onDataStateMarker();
  const std::vector<uint8_t> bytes = asyncTransmission("CUT SHORT MESSAGE");
  // Stops halfway, well before the end pattern, so the message is still open when the idle event
  // comes.
  for (std::size_t i = 0; i < bytes.size() / 2; ++i) delivery->OnDecodedByte(bytes[i]);
  event(EV_RX_IDLE, 0);
  const std::string arrived = console.paneText(PaneId::Receive);
  EXPECT_FALSE(arrived.empty());
  // Searching back from position 0 can match only at the start, so this checks that what arrived
  // is a prefix of the text without fixing its length.
  EXPECT_EQ(std::string("CUT SHORT MESSAGE").rfind(arrived, 0), 0u) << arrived;
  EXPECT_EQ(console.paneText(PaneId::LastMessage), arrived);
  EXPECT_EQ(console.eventMessages().back(), "Signal lost before the end of the message\r\n");
}

}  // namespace
}  // namespace rqvel::test

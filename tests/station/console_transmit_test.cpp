// The transmit group: what each command hands to the transmitter, and its refusals.
#include <gtest/gtest.h>

#include "console_fixture.h"

namespace rqvel::test {
namespace {

// Presses the transmit commands and checks the exact bytes each one hands to the transmitter, or
// the box that refuses it. Nothing goes on the air: the fixture's startTransmit callback appends
// to a list, which sentBytes() flattens for comparison, while captions() does the same for the
// recorded boxes. Because nothing is really transmitted, the tests raise the start and done events
// themselves where the console has to wait. The lists grow through a test, so longer tests clear
// the sent list between steps.
class ConsoleTransmit : public ConsoleFixture {
 protected:
  std::vector<std::string> sentBytes() const {
    std::vector<std::string> out;
    for (const SentMessage& m : sent) out.push_back(m.bytes);
    return out;
  }
  std::vector<std::string> captions() const {
    std::vector<std::string> out;
    for (const RecordedBox& box : console.boxes()) out.push_back(box.caption);
    return out;
  }
};

TEST_F(ConsoleTransmit, SendRefusesAnEmptyOrBlankPane) {
  // A single blank counts as no message, just like an empty pane, so each press adds a box and
  // sends nothing.
  for (const char* text : {"", " "}) {
    console.setPaneText(PaneId::Transmit, text);
    con().onButtonPressed(ControlId::Send);
  }
  EXPECT_TRUE(sent.empty());
  ASSERT_EQ(console.boxes().size(), 2u);
  EXPECT_EQ(console.boxes()[0].text, "ERROR: No message to Send ");
  EXPECT_EQ(console.boxes()[0].caption, "Send");
  EXPECT_EQ(console.focus(), PaneId::Transmit);
}

TEST_F(ConsoleTransmit, SendWithBothTimeGroupsAtFourteenThirtyTwo) {
  settings.insertTodz = 1;
  settings.addTodz = 1;
  settings.framingMode = SYNC_EOM;
  delivery->setFramingMode(SYNC_EOM);
  console.setPaneText(PaneId::Transmit, "TEST");
  con().onButtonPressed(ControlId::Send);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].framing, SYNC_EOM);
  // One time group goes ahead of the text and one behind it. The clock stands at 14:32:10, yet the
  // second group reads 14:32:00z: the seconds are written as 00.
  EXPECT_EQ(sent[0].bytes, "     \r\r\n1432Z\r\r\nTEST\r\n\r\nSENT AT: 14:32:00z\r\n\r\n");
  EXPECT_EQ(console.paneText(PaneId::Transmit), "TEST");  // Clear on Send is off
}

TEST_F(ConsoleTransmit, SendLogsTheMessageAndClearsThePaneWhenAsked) {
  settings.saveOnSend = 1;
  settings.clearOnSend = 1;
  dir.writeFile("owlog/.keep", "");
  console.setPaneText(PaneId::Transmit, "LINE ONE\r\nLINE TWO");
  con().onButtonPressed(ControlId::Send);
  ASSERT_EQ(sentBytes(), std::vector<std::string>{"LINE ONE\r\nLINE TWO"});
  EXPECT_EQ(console.paneText(PaneId::Transmit), "");
  const std::string log = dir.readFile("owlog/12152026.ow");
  EXPECT_NE(log.find("***Sent Message Starts Here:\r\n\r\nLINE ONE\r\nLINE TWO\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Transmitted using: 600 BPS LONG"), std::string::npos) << log;
}

TEST_F(ConsoleTransmit, SendHighlightedAddsBlankAndLineBreaks) {
  console.setPaneText(PaneId::Transmit, "xx ABC yy");
  con().onButtonPressed(ControlId::SendHl);
  EXPECT_EQ(console.boxes().at(0).text, "ERROR: No Highlighted message to Send ");
  console.setSelection(PaneId::Transmit, "ABC");
  con().onButtonPressed(ControlId::SendHl);
  // Only the selection is sent, with one blank added after it and two line breaks on each side.
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\r\n\r\nABC \r\n\r\n"});
  EXPECT_EQ(console.paneText(PaneId::Transmit), "xx ABC yy");  // never cleared by Send HL
}

TEST_F(ConsoleTransmit, SendFileTakesUpTo32768BytesAndNothingElse) {
  // The two files sit on either side of the limit: 32768 bytes is still accepted, one more is
  // refused.
  dir.writeFile("FILES/ok.txt", std::string(32768, 'a'));
  dir.writeFile("FILES/big.txt", std::string(32769, 'b'));
  // A directory with a .txt name passes the filter, so it must be turned down when it is opened;
  // it is reported as not found.
  std::filesystem::create_directories(dir.path() / "FILES/folder.txt");
  for (const char* name : {"ok.txt", "big.txt", "missing.txt", "folder.txt"})
    console.queueFileChoice(dir.path() / "FILES" / name);
  // Each press takes the next queued choice, so the boxes follow the order big, missing, folder.
  for (int i = 0; i < 4; ++i) con().onButtonPressed(ControlId::SendFile);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes.size(), 32768u);
  EXPECT_EQ(captions(),
            (std::vector<std::string>{"ERROR: FILE TOO LARGE", "ERROR: FILE NOT FOUND", "ERROR: FILE NOT FOUND"}));
  EXPECT_EQ(console.fileRequests().at(0).startFolder, dir.path() / "FILES");
  EXPECT_EQ(console.fileRequests().at(0).filter, "ASCII files only! (*.TXT) ||");
  // The three refusals after the good file leave the last-sent store as it was.
  EXPECT_EQ(console.paneText(PaneId::LastSent), std::string(32768, 'a'));
}

TEST_F(ConsoleTransmit, DroppedFilesFollowTheAnswersAndWaitForEachOther) {
  dir.writeFile("one.txt", "FIRST");
  dir.writeFile("two.txt", "SECOND");
  dir.writeFile("big.txt", std::string(40000, 'x'));
  const std::vector<std::filesystem::path> two = {dir.path() / "one.txt", dir.path() / "two.txt"};

  // "x1": only the first, no question.
  settings.dropSingleFile = 1;
  con().onFilesDropped(two);
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"FIRST"});
  EXPECT_TRUE(console.questions().empty());

  // No, then Yes: only the second.
  sent.clear();
  settings.dropSingleFile = 0;
  console.queueAnswer(MessageBoxAnswer::No);
  console.queueAnswer(MessageBoxAnswer::Yes);
  con().onFilesDropped(two);
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"SECOND"});
  ASSERT_EQ(console.questions().size(), 2u);
  EXPECT_EQ(console.questions()[0].text, "Send file 1 of 2 : " + two[0].string());
  EXPECT_EQ(console.questions()[0].caption, "Drag & Drop File Send");

  // Both answered Yes while a transmission runs: the second waits for the first to end.
  sent.clear();
  console.queueAnswer(MessageBoxAnswer::Yes);
  console.queueAnswer(MessageBoxAnswer::Yes);
  transmitterBusy = true;
  event(EV_TX_START, 0);
  con().onFilesDropped(two);
  EXPECT_TRUE(sent.empty());
  transmitterBusy = false;
  event(EV_TX_DONE, 0);
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"FIRST"});
  transmitterBusy = true;
  event(EV_TX_START, 0);
  transmitterBusy = false;
  event(EV_TX_DONE, 0);
  EXPECT_EQ(sentBytes(), (std::vector<std::string>{"FIRST", "SECOND"}));

  // A single file too large is skipped without a word.
  sent.clear();
  const std::size_t boxes = console.boxes().size();
  con().onFilesDropped({dir.path() / "big.txt"});
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(console.boxes().size(), boxes);
}

TEST_F(ConsoleTransmit, CommandBoxSendsOrRunsMmiAndRepeatRecallsTheLine) {
  settings.mmiCli = 0;
  con().onCommandEnter("ABC");
  // The line goes out between line breaks, but Repeat brings back just what was typed.
  EXPECT_EQ(sentBytes(), std::vector<std::string>{"\r\nABC\r\n"});
  EXPECT_EQ(console.paneText(PaneId::CommandBox), "");
  con().onButtonPressed(ControlId::Repeat);
  EXPECT_EQ(console.paneText(PaneId::CommandBox), "ABC");
  EXPECT_EQ(console.focus(), PaneId::CommandBox);

  sent.clear();
  // With this setting the same box runs its line as an MMI command, so nothing is sent and the
  // effect shows in the settings.
  settings.mmiCli = 1;
  con().onCommandEnter("ENABLE STATUS");
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(settings.eventPaneShown, 1);

  // The box keeps its 1024 characters, as an edit control would, and warns of the rest.
  settings.mmiCli = 0;
  con().onCommandEnter(std::string(1025, 'x'));
  EXPECT_EQ(console.boxes().back().text, "Message exceeds 1k buffer limit! ");
  EXPECT_EQ(console.boxes().back().caption, "TRANSMIT BUFFER WARNING");
  // Of the 1025 characters the first 1024 are still sent; the warning does not stop the
  // transmission.
  EXPECT_EQ(sent.back().bytes, "\r\n" + std::string(1024, 'x') + "\r\n");
}

TEST_F(ConsoleTransmit, ClearWhileBufferingRaisesTheDiscardRequestOnce) {
  console.setPaneText(PaneId::Transmit, "KEEP");
  console.setStatusField(StatusFieldId::Status, " BUFFERING ->->");
  // While the status shows buffering, the first press only raises the request and leaves the pane
  // alone. The request is still pending at the second press, so that one clears the pane although
  // the status has not changed.
  con().onButtonPressed(ControlId::ClearTransmit);
  EXPECT_EQ(discardRequest.load(), 1);
  EXPECT_EQ(console.paneText(PaneId::Transmit), "KEEP");
  con().onButtonPressed(ControlId::ClearTransmit);
  EXPECT_EQ(console.paneText(PaneId::Transmit), "");
}

TEST_F(ConsoleTransmit, ReSendPutsTheLastFileBackWithoutSending) {
  con().onButtonPressed(ControlId::ReSend);
  EXPECT_EQ(console.boxes().at(0).text, "ERROR: No previous message to Resend! ");
  EXPECT_EQ(console.boxes().at(0).caption, "ReSend Last");
  // The store is filled directly, so no earlier transmission can account for the text that comes
  // back.
  console.setPaneText(PaneId::LastSent, "LAST FILE");
  con().onButtonPressed(ControlId::ReSend);
  EXPECT_EQ(console.paneText(PaneId::Transmit), "LAST FILE");
  EXPECT_TRUE(sent.empty());
}

TEST_F(ConsoleTransmit, EveryWayIntoTheTransmitPaneKeepsItsLimitAndWarns) {
  // Grab Last and ReSend used to put any length into the pane, and Send then sent it whole.
  struct Case {
    const char* name;
    PaneId store;  // where the command takes its text from
    ControlId button;
  };
  const Case cases[] = {
      {"Grab Last", PaneId::LastMessage, ControlId::GrabLast},
      {"ReSend", PaneId::LastSent, ControlId::ReSend},
  };
  for (const Case& c : cases) {
    for (const std::size_t length : {std::size_t{33792}, std::size_t{40000}}) {
      SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(length));
      console.clear();
      sent.clear();
      const std::string text = std::string(length - 3, 'x') + "END";
      console.setPaneText(c.store, text);
      con().onButtonPressed(c.button);
      EXPECT_EQ(console.paneText(PaneId::Transmit), text.substr(0, 33792));
      if (length > 33792) {
        ASSERT_EQ(console.boxes().size(), 1u);
        EXPECT_EQ(console.boxes()[0].text, "Message exceeds 32k buffer limit! ");
        EXPECT_EQ(console.boxes()[0].caption, "TRANSMIT BUFFER WARNING");
      } else {
        EXPECT_TRUE(console.boxes().empty());
      }
      con().onButtonPressed(ControlId::Send);
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].bytes.size(), 33792u);
    }
  }
}

TEST_F(ConsoleTransmit, IncDecIntStepTheTransmitMode) {
  struct Step {
    int from;
    ControlId button;
    int to;
  };
  // The steps follow an order of modes and not the numbers: up from 10 lands on 13, and down from
  // 13 lands on 11.
  for (const Step& s : {Step{10, ControlId::Inc, 13}, Step{13, ControlId::Dec, 11}, Step{7, ControlId::Int, 6}}) {
    modem.setTxMode(s.from);
    con().onButtonPressed(s.button);
    // The modem and the settings each hold the mode, and both must move together.
    EXPECT_EQ(modem.txMode(), s.to);
    EXPECT_EQ(settings.dataRateMode, s.to);
  }
  // The last step ended on mode 6, whose name the field now shows.
  EXPECT_EQ(field(StatusFieldId::TxMode), "600 BPS SHORT");
}

}  // namespace
}  // namespace rqvel::test

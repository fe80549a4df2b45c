// The Configure group and the receive options: what each control changes.
#include <gtest/gtest.h>

#include "common/ruler_texts.h"
#include "console_fixture.h"

namespace rqvel::test {
namespace {

// Adds nothing to the fixture but gives these tests a suite name of their own. Googletest builds a
// new object for each test, so settings, console and modem state do not carry over.
class ConsoleConfigure : public ConsoleFixture {};

TEST_F(ConsoleConfigure, DataPortEntrySwitchesBetweenLocalAndRemoteWithoutRestart) {
  // Set before the port number, because leaving the edit box opens the port at once.
  settings.dataBaud = 19200;
  con().onEditLeft(ControlId::DataPortEdit, "6");
  EXPECT_TRUE(ports->isDataPortOpen());
  EXPECT_EQ(console.controlText(ControlId::DataPortDevice), dataPty.slavePath());
  EXPECT_EQ(settings.remoteControlActive, 1);
  EXPECT_EQ(field(StatusFieldId::ControlMode), "[REMOTE CONTROL ACTIVE]");
  // The whole list is compared, so the switch must write exactly these two messages, in this
  // order.
  EXPECT_EQ(console.eventMessages(),
            (std::vector<std::string>{"Remote Port Active. \r\n", "Modem State IDLE: Hunting Preamble Detection... \r\n"}));
  EXPECT_EQ(console.paneVisible(PaneId::Receive), 0);
  EXPECT_EQ(console.controlVisible(ControlId::Send), 0);
  EXPECT_EQ(settings.configHidden, 1);  // the remote layout is the compact one
  EXPECT_EQ(console.focus(), PaneId::CommandBox);

  // Port 0 means no data port: the entry closes the open one and undoes the remote layout, with
  // the focus now on the transmit pane instead of the command box.
  con().onEditLeft(ControlId::DataPortEdit, "0");
  EXPECT_FALSE(ports->isDataPortOpen());
  EXPECT_EQ(console.controlText(ControlId::DataPortDevice), "");
  EXPECT_EQ(settings.remoteControlActive, 0);
  // The trailing space brings this text to 23 characters, the length of the remote one.
  EXPECT_EQ(field(StatusFieldId::ControlMode), "[LOCAL CONTROL ACTIVE] ");
  EXPECT_EQ(console.paneVisible(PaneId::Receive), 1);
  EXPECT_EQ(console.controlVisible(ControlId::GrabLast), 1);
  EXPECT_EQ(console.focus(), PaneId::Transmit);
}

TEST_F(ConsoleConfigure, PortAndThresholdEntriesOutsideTheirRangeAreRefused) {
  settings.catPort = 4;
  settings.berThreshold = 700;
  struct Case {
    ControlId edit;
    const char* text;
    const char* shownAgain;
  };
  // Each refused entry must also put the stored value back in the box, so that the screen never
  // shows a number the settings do not hold.
  for (const Case& c : {Case{ControlId::CatPortEdit, "300", "4"}, Case{ControlId::CatPortEdit, "-1", "4"},
                        Case{ControlId::DataPortEdit, "256", "0"}, Case{ControlId::DataPortEdit, "x", "0"},
                        Case{ControlId::BerThresholdEdit, "99", "700"}, Case{ControlId::BerThresholdEdit, "5001", "700"}}) {
    con().onEditLeft(c.edit, c.text);
    EXPECT_EQ(console.controlText(c.edit), c.shownAgain) << c.text;
  }
  EXPECT_EQ(settings.catPort, 4);
  EXPECT_EQ(settings.dataPort, 0);
  EXPECT_EQ(settings.berThreshold, 700);
  // Six entries were refused but only the two thresholds raise a box.
  ASSERT_EQ(console.boxes().size(), 2u);  // the threshold says why; the ports do not
  EXPECT_EQ(console.boxes()[0].text, "Range 100...5000");
  EXPECT_EQ(console.boxes()[0].caption, "BER Threshold");
  // The lower bound itself is allowed: 99 was refused above, 100 is taken.
  con().onEditLeft(ControlId::BerThresholdEdit, "100");
  EXPECT_EQ(settings.berThreshold, 100);
}

// Each click toggles its box. The modem's mode is 0 with AGC off; with AGC on it is 2 while AGC-2
// is unchecked and 1 once it is checked.
TEST_F(ConsoleConfigure, AgcOffAndAgc2DriveTheModemsAgcMode) {
  modem.setAgcMode(2);
  con().onCheckBoxClicked(ControlId::AgcOff);
  EXPECT_EQ(settings.agcEnabled, 0);
  EXPECT_EQ(modem.getAgcMode(), 0);
  EXPECT_EQ(console.controlEnabled(ControlId::Agc2), 0);
  con().onCheckBoxClicked(ControlId::Agc2);  // AGC off: nothing to switch
  EXPECT_EQ(modem.getAgcMode(), 0);
  // Mode 2 has to come back here. If the click on the disabled AGC-2 box had been remembered, the
  // result would be 1.
  con().onCheckBoxClicked(ControlId::AgcOff);
  EXPECT_EQ(modem.getAgcMode(), 2);
  con().onCheckBoxClicked(ControlId::Agc2);
  EXPECT_EQ(modem.getAgcMode(), 1);
  con().onCheckBoxClicked(ControlId::AgcOff);
  con().onCheckBoxClicked(ControlId::AgcOff);
  EXPECT_EQ(modem.getAgcMode(), 1);  // AGC-2 stayed checked
}

// Three levels come from two boxes: 8 with squelch off, 9 with it on, and 10 with it on and high.
// The high box clicked while squelch is off changes no level but is remembered, so switching
// squelch on goes straight from 8 to 10.
TEST_F(ConsoleConfigure, SquelchAndHiLoSetTheLevel) {
  EXPECT_EQ(settings.squelchThreshold, 8.0f);
  con().onCheckBoxClicked(ControlId::SquelchHigh);
  EXPECT_EQ(settings.squelchThreshold, 8.0f);
  con().onCheckBoxClicked(ControlId::Squelch);
  EXPECT_EQ(settings.squelchThreshold, 10.0f);
  EXPECT_EQ(modem.squelchLevel(), 10.0f);
  con().onCheckBoxClicked(ControlId::SquelchHigh);
  EXPECT_EQ(modem.squelchLevel(), 9.0f);
}

TEST_F(ConsoleConfigure, FramingCarrierAndRadioSelectors) {
  con().onSelectorChosen(ControlId::FramingSelector, "SYNC_NOE");
  // The choice must reach both the stored settings and the running delivery, or it would take
  // effect only after a restart.
  EXPECT_EQ(settings.framingMode, SYNC_NOE);
  EXPECT_EQ(delivery->framingMode(), SYNC_NOE);
  con().onSelectorChosen(ControlId::CarrierSelector, "1500");
  EXPECT_EQ(settings.carrierHz, 1500);
  EXPECT_EQ(modem.carrierFrequency(), 1500);
  // Choosing a radio fills in its CAT settings and refreshes the selectors that show them.
  con().onSelectorChosen(ControlId::RigSelector, "KNWD480");
  EXPECT_EQ(settings.catBaud, 9600);
  EXPECT_EQ(console.controlText(ControlId::CatFramingSelector), "8N2");
  EXPECT_EQ(console.controlText(ControlId::CatBaudSelector), "9600");
  // Comes after the radio, since the radio's own framing would overwrite it. The text is split
  // into its three parts: 7 data bits, parity E, 1 stop bit.
  con().onSelectorChosen(ControlId::CatFramingSelector, "7E1");
  EXPECT_EQ(settings.catDataBits, 7);
  EXPECT_EQ(settings.catParity, 'E');
  EXPECT_EQ(settings.catStopBits, 1);
}

TEST_F(ConsoleConfigure, RulerFollowsTheFontAndTheMouse) {
  settings.smallFont = 1;
  con().onRulerRightClick();  // mark at 69, and a small font without a user font: the CR LF variant
  EXPECT_EQ(console.paneText(PaneId::Ruler), rulerText(4));
  con().onButtonPressed(ControlId::FontSize);
  EXPECT_EQ(settings.smallFont, 0);
  EXPECT_EQ(console.paneText(PaneId::Ruler), rulerText(3));
  // ASSERT rather than EXPECT, because the next lines dereference the optional and must not run
  // when it is empty.
  ASSERT_TRUE(console.paneFont().has_value());
  EXPECT_EQ(console.paneFont()->face, "Letter Gothic MT Bold");
  EXPECT_EQ(console.paneFont()->pointSize, 12);
  // The ruler hides itself on a double click and can then no longer be clicked, so the transmit
  // pane's double click brings it back.
  con().onRulerDoubleClick();
  EXPECT_EQ(settings.rulerVisible, 0);
  EXPECT_EQ(console.paneVisible(PaneId::Ruler), 0);
  con().onTransmitPaneDoubleClick();
  EXPECT_EQ(settings.rulerVisible, 1);
}

TEST_F(ConsoleConfigure, UserFontComesFromTheFontDialogAndIsStored) {
  StoredLogFont chosen{};
  chosen.height = -16;
  chosen.weight = 700;
  std::strcpy(chosen.faceName, "DejaVu Sans Mono");
  // The user font and the size button exclude each other: checking the box enables the font dialog
  // and disables the size switch.
  con().onCheckBoxClicked(ControlId::UserFont);
  EXPECT_EQ(console.controlEnabled(ControlId::Fonts), 1);
  EXPECT_EQ(console.controlEnabled(ControlId::FontSize), 0);
  // Queued before the button press, because the test console answers the dialog during that call.
  console.queueFontChoice(chosen);
  con().onButtonPressed(ControlId::Fonts);
  EXPECT_STREQ(settings.userLogFont.faceName, "DejaVu Sans Mono");
  EXPECT_EQ(console.paneFont()->face, "DejaVu Sans Mono");
  EXPECT_TRUE(console.paneFont()->fromUserLogFont);
}

TEST_F(ConsoleConfigure, ConfigureToggleAndTheSmallDisplayOnlyInTheCompactLayout) {
  // The order of clicks matters: the same box is refused here and accepted below, once Configure
  // has switched to the compact layout.
  con().onCheckBoxClicked(ControlId::DisplaySmall);
  EXPECT_EQ(settings.displaySmall, 0);  // refused in the full layout
  con().onCheckBoxClicked(ControlId::Configure);
  EXPECT_EQ(settings.configHidden, 1);
  EXPECT_EQ(console.compactLayout(), true);
  EXPECT_EQ(console.controlVisible(ControlId::RigSelector), 0);
  EXPECT_EQ(console.controlVisible(ControlId::DisplayScaleSelector), 1);
  con().onCheckBoxClicked(ControlId::DisplaySmall);
  EXPECT_EQ(settings.displaySmall, 1);
  // The small display is not quite square, 120 by 115, while the normal one checked next is 202 by
  // 202.
  EXPECT_EQ(console.displaySize(), (std::pair<int, int>{120, 115}));
  con().onCheckBoxClicked(ControlId::DisplaySmall);
  EXPECT_EQ(console.displaySize(), (std::pair<int, int>{202, 202}));
  con().onCheckBoxClicked(ControlId::Configure);
  EXPECT_EQ(settings.configHidden, 0);
  EXPECT_EQ(console.controlVisible(ControlId::RigSelector), 1);
}

TEST_F(ConsoleConfigure, DisplayRadioButtonsAreExclusive) {
  con().onCheckBoxClicked(ControlId::DisplayE);
  EXPECT_EQ(settings.displayP, 0);
  EXPECT_EQ(settings.displayE, 1);
  EXPECT_EQ(settings.displayB, 0);
  // The choice must also reach the modem's live options, which are separate from the settings and
  // are read with load().
  EXPECT_EQ(modem.options().optE.load(), 1);
  EXPECT_EQ(modem.options().optP.load(), 0);
}

TEST_F(ConsoleConfigure, KeyboardAsksOnceItStartsWithTheStation) {
  con().onButtonPressed(ControlId::Keyboard);
  EXPECT_EQ(settings.touchKeyboardAtStart, 1);
  EXPECT_EQ(console.keyboardLaunches(), 1);
  // The flag is set by now, so the second press asks first. Cancel clears the flag and starts no
  // keyboard, which is why the launch count stays at 1.
  console.queueAnswer(MessageBoxAnswer::Cancel);
  con().onButtonPressed(ControlId::Keyboard);
  EXPECT_EQ(settings.touchKeyboardAtStart, 0);
  EXPECT_EQ(console.keyboardLaunches(), 1);
  // at() throws if no question was asked, so a missing question fails the test instead of reading
  // past the end.
  EXPECT_EQ(console.questions().at(0).caption, "Touch Keboard Status");
}

}  // namespace
}  // namespace rqvel::test

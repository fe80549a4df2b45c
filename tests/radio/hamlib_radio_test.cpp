// The Hamlib radio: Hamlib's dummy radio opened directly, and the same radio behind a rigctld
// the test starts, keyed and unkeyed by the station's radio control and reached by the MMI's
// frequency and mode commands.
#include <gtest/gtest.h>

#include <filesystem>

#include "radio/hamlib_radio.h"
#include "radio/hamlib_rig.h"
#include "radio/radio_fixture.h"
#include "radio/radio_models.h"
#include "support/rigctld_process.h"

namespace rqvel {
namespace {

// Needs an open rig, since the pointer is used unchecked. The value starts as true, so a read that
// fails without setting it cannot pass for an unkeyed radio.
bool pttOf(HamlibRadio& radio) {
  bool on = true;
  std::string error;
  EXPECT_TRUE(radio.rig()->readPtt(on, error)) << error;
  return on;
}

// Runs without the station's radio control: every step goes straight to the rig, and each change
// is read back from it, so a call that merely returns success is not enough.
TEST(HamlibRig, TheDummyRadioOpensUnkeyedAndFollowsPttFrequencyAndMode) {
  HamlibSettings settings;
  settings.model = 1;
  settings.conf = {{"ptt_type", "RIG"}};  // the dummy keys only when told its PTT is its own
  std::string error;
  auto rig = HamlibRig::open(settings, error);
  ASSERT_NE(rig, nullptr) << error;
  EXPECT_EQ(rig->description(), "Hamlib Dummy (model 1)");
  bool on = true;
  ASSERT_TRUE(rig->readPtt(on, error)) << error;
  EXPECT_FALSE(on) << "never keyed at open";
  ASSERT_TRUE(rig->setPtt(true, error)) << error;
  ASSERT_TRUE(rig->readPtt(on, error));
  EXPECT_TRUE(on);
  ASSERT_TRUE(rig->setPtt(false, error)) << error;
  ASSERT_TRUE(rig->readPtt(on, error));
  EXPECT_FALSE(on);
  // Frequency and mode are two separate requests; each leaves the other's field at zero or empty.
  ASSERT_TRUE(rig->apply({RigRequest::Frequency, 0, 10136000.0, {}}, error)) << error;
  ASSERT_TRUE(rig->apply({RigRequest::Mode, 0, 0.0, "PKTUSB"}, error)) << error;
  double hz = 0;
  std::string mode;
  ASSERT_TRUE(rig->readFrequency(hz, error) && rig->readMode(mode, error)) << error;
  EXPECT_DOUBLE_EQ(hz, 10136000.0);
  EXPECT_EQ(mode, "PKTUSB");
  // The descriptor -1 says that no raw bytes can unkey this radio. Through rigctld the same call
  // gives a usable descriptor, as the last part of the daemon test shows.
  EXPECT_EQ(rig->crashRelease().fd, -1) << "CAT keying of a radio's own protocol needs Hamlib";
}

// A radio keyed by VOX or an interface of its own has no PTT Hamlib can work: it still opens
// for its frequency and mode, marked as one Hamlib cannot key (it used to fail to open).
TEST(HamlibRig, ARadioWithoutAPttHamlibCanWorkOpensForItsFrequency) {
  HamlibSettings settings;
  settings.model = 1;  // the dummy, without ptt_type: Hamlib refuses its PTT
  std::string error;
  auto rig = HamlibRig::open(settings, error);
  ASSERT_NE(rig, nullptr) << error;
  EXPECT_NE(rig->pttUnavailable().find("PTT off"), std::string::npos) << rig->pttUnavailable();
  ASSERT_TRUE(rig->apply({RigRequest::Frequency, 0, 14070000.0, {}}, error)) << error;
  double hz = 0;
  ASSERT_TRUE(rig->readFrequency(hz, error)) << error;
  EXPECT_DOUBLE_EQ(hz, 14070000.0);

  settings.conf = {{"ptt_type", "RIG"}};
  rig = HamlibRig::open(settings, error);
  ASSERT_NE(rig, nullptr) << error;
  EXPECT_EQ(rig->pttUnavailable(), "");
}

// Each case goes wrong at a different point: the model number, a setting's name, the serial device
// and the daemon's address. The error must name the item at fault, because that text is what the
// operator has to work from.
TEST(HamlibRig, WhatCannotBeOpenedSaysWhy) {
  struct Case {
    const char* name;
    HamlibSettings settings;
    const char* says;
  };
  HamlibSettings unknownModel, unknownSetting, missingDevice, noDaemon;
  unknownModel.model = 99999;
  unknownSetting.model = 1;
  unknownSetting.conf = {{"no_such_setting", "1"}};
  missingDevice.model = 1020;  // a serial radio (Yaesu FT-817)
  missingDevice.device = "/nonexistent/ttyUSB9";
  // Only the daemon's address is filled in; a radio behind rigctld needs no model here. The test
  // relies on nothing listening on port 1.
  noDaemon.rigctld = "127.0.0.1:1";
  const Case cases[] = {
      {"model", unknownModel, "no radio model 99999"},
      {"setting", unknownSetting, "no setting \"no_such_setting\""},
      {"device", missingDevice, "/nonexistent/ttyUSB9"},
      {"daemon", noDaemon, "rigctld 127.0.0.1:1"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(HamlibRig::open(c.settings, error), nullptr) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }
}

// Adds a Hamlib radio to the station fixture. A test writes the configuration, sets the model and
// PTT method, then calls openHamlibIfUsed, which decides from those two settings whether the radio
// is opened.
class HamlibKeying : public test::RadioFixture {
 protected:
  // The radio control is handed a plain pointer while this fixture keeps ownership, so the object
  // has to stay alive for as long as the control may key it.
  HamlibKeying() {
    hamlib = std::make_unique<HamlibRadio>(dir.path(), console);
    radio->setHamlibRadio(hamlib.get());
  }
  // Call it before openHamlibIfUsed. The file holds one key=value pair per line, and lines
  // starting with # are comments.
  void configure(const std::string& lines) { dir.writeFile("HAMLIB.DAT", lines); }
  std::unique_ptr<HamlibRadio> hamlib;
};

TEST_F(HamlibKeying, EachWayOfKeyingKeysAndUnkeysTheHamlibRadio) {
  configure("# the dummy\nmodel=1\nptt_type=RIG\n");
  struct Case {
    const char* name;
    int model;
    int pttMethod;
  };
  // The radio is used when either setting asks for it: the first two cases choose it by model, the
  // third keeps built-in model 14 and chooses it by PTT method alone.
  const Case cases[] = {
      {"HAMLIB radio, CAT ONLY", kHamlibModelCode, kPttCatOnly},
      {"HAMLIB radio, CAT&RS232", kHamlibModelCode, kPttCatAndRs232},
      {"built-in radio, HAMLIB PTT", 14, kPttHamlib},
  };
  for (const Case& c : cases) {
    settings.radioModel = c.model;
    settings.pttMethod = c.pttMethod;
    // Called again after every change of settings, on the same objects, so the later cases also
    // cover moving from one way of keying to another with the radio already open.
    radio->openHamlibIfUsed();
    ASSERT_TRUE(hamlib->isOpen()) << c.name;
    radio->KeyRadio();
    EXPECT_TRUE(pttOf(*hamlib)) << c.name;
    radio->UnkeyRadio();
    EXPECT_FALSE(pttOf(*hamlib)) << c.name;
    // Keyed afresh before each kind of release; otherwise the check would find a radio that the
    // previous step had already unkeyed.
    radio->KeyRadio();
    radio->ReleaseRadio();
    EXPECT_FALSE(pttOf(*hamlib)) << c.name << ": released on exit";
    radio->KeyRadio();
    radio->RadioPttOff();
    EXPECT_FALSE(pttOf(*hamlib)) << c.name << ": released by a kill";
  }
  // Neither the model nor the method uses it: the radio is closed, EXTERNAL keys nothing.
  settings.radioModel = 14;
  settings.pttMethod = kPttExternal;
  radio->openHamlibIfUsed();
  EXPECT_FALSE(hamlib->isOpen());
}

// Model 1 itself is valid, so only the unknown setting stops the open. The operator gets one short
// message box, and the reason goes to the event messages.
TEST_F(HamlibKeying, ARadioThatCannotOpenIsReportedAndKeyingDoesNothing) {
  configure("model=1\nno_such_setting=1\n");
  settings.radioModel = kHamlibModelCode;
  settings.pttMethod = kPttCatOnly;
  radio->openHamlibIfUsed();
  EXPECT_FALSE(hamlib->isOpen());
  ASSERT_EQ(console.boxes().size(), 1u);
  EXPECT_EQ(console.boxes()[0].caption, "Hamlib");
  EXPECT_EQ(console.boxes()[0].text, "Hamlib Radio Failed to Open");
  const auto events = console.eventMessages();
  ASSERT_FALSE(events.empty());
  EXPECT_NE(events.back().find("Hamlib: Hamlib has no setting \"no_such_setting\""), std::string::npos) << events.back();
  radio->KeyRadio();  // must not crash or block
  radio->ReleaseRadio();
}

TEST_F(HamlibKeying, MmiFrequencyAndModeCommandsReachTheHamlibRadioOnlyWhenItIsTheModel) {
  configure("model=1\nptt_type=RIG\n");
  settings.radioModel = kHamlibModelCode;
  // EXTERNAL keying makes no use of Hamlib, so here the model alone causes the open.
  settings.pttMethod = kPttExternal;
  radio->openHamlibIfUsed();
  ASSERT_TRUE(hamlib->isOpen());
  ports->OpenCatPort();
  ASSERT_TRUE(ports->isCatPortOpen());
  // Discards whatever opening the port may have written, so that the later check for no writes
  // covers just the MMI lines.
  takeCatWrites();
  mmi->ExecuteMmiLine("RADCMD FA00007074000;");
  mmi->ExecuteMmiLine("HEXRADCMD FE FE 94 E0 06 0C");  // no FD: not a frame, not sent
  mmi->ExecuteMmiLine("RADCMD MD0C;");
  double hz = 0;
  std::string mode, error;
  // Reading back 7074000 Hz and PKTUSB shows that the incomplete frame between the two good
  // commands changed nothing and did not block the one after it.
  ASSERT_TRUE(hamlib->rig()->readFrequency(hz, error) && hamlib->rig()->readMode(mode, error)) << error;
  EXPECT_DOUBLE_EQ(hz, 7074000.0);
  EXPECT_EQ(mode, "PKTUSB");
  const auto events = console.eventMessages();
  ASSERT_FALSE(events.empty());
  EXPECT_NE(events.back().find("is no frequency or mode command"), std::string::npos) << events.back();
  EXPECT_TRUE(takeCatWrites().empty()) << "nothing of it went to the serial CAT port";

  // With a built-in model the same line goes to the CAT port as it always did.
  settings.radioModel = 14;
  // HAMLIB PTT still wants the radio and it is left open, so the unchanged 7074000 Hz below shows
  // that the model, not an open rig, decides where MMI commands go.
  settings.pttMethod = kPttHamlib;
  mmi->ExecuteMmiLine("RADCMD FA00014074000;");
  EXPECT_EQ(takeCatWrites(), std::vector<std::string>{test::T("FA00014074000;")});
  ASSERT_TRUE(hamlib->rig()->readFrequency(hz, error));
  EXPECT_DOUBLE_EQ(hz, 7074000.0);
}

// VOX or an interface keys the radio; Hamlib only tunes it. The radio opens, the operator is told
// once that Hamlib cannot key it, the MMI's frequency reaches it, and a kill's unkey says nothing.
TEST_F(HamlibKeying, ARadioKeyedAnotherWayIsTunedThroughHamlib) {
  configure("model=1\n");
  settings.radioModel = kHamlibModelCode;
  settings.pttMethod = kPttExternal;
  radio->openHamlibIfUsed();
  ASSERT_TRUE(hamlib->isOpen());
  EXPECT_FALSE(hamlib->canKey());
  EXPECT_TRUE(console.boxes().empty());
  const auto opened = console.eventMessages();
  ASSERT_FALSE(opened.empty());
  EXPECT_NE(opened.back().find("cannot be keyed through Hamlib"), std::string::npos) << opened.back();
  mmi->ExecuteMmiLine("RADCMD FA00010136000;");
  double hz = 0;
  std::string error;
  ASSERT_TRUE(hamlib->rig()->readFrequency(hz, error)) << error;
  EXPECT_DOUBLE_EQ(hz, 10136000.0);
  radio->RadioPttOff();
  EXPECT_EQ(console.eventMessages().size(), opened.size()) << console.eventMessages().back();
}

// Repeats the keying setup against a real rigctld process. Its configuration names only the
// daemon's endpoint, which is read after ready() has succeeded.
class HamlibThroughRigctld : public HamlibKeying {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test bodies from running, so a machine without rigctld reports a
    // skip rather than a failure.
    if (!std::filesystem::exists(test::kRigctld)) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
    ASSERT_TRUE(daemon.ready());
    configure("rigctld=" + daemon.endpoint() + "\n");
  }
  test::RigctldProcess daemon;
};

// The state is asked of the daemon, not of the Hamlib radio object, so the test proves that keying
// and frequency really left the program. The commands are rigctl's own: t reads PTT and f reads
// the frequency.
TEST_F(HamlibThroughRigctld, TheDaemonSeesEachKeyingAndTheMmisFrequency) {
  settings.radioModel = kHamlibModelCode;
  settings.pttMethod = kPttCatOnly;
  radio->openHamlibIfUsed();
  ASSERT_TRUE(hamlib->isOpen());
  EXPECT_EQ(daemon.ask("t"), "0");
  radio->KeyRadio();
  EXPECT_EQ(daemon.ask("t"), "1") << "another program asking the daemon sees the radio keyed";
  radio->UnkeyRadio();
  EXPECT_EQ(daemon.ask("t"), "0");
  radio->KeyRadio();
  radio->ReleaseRadio();
  EXPECT_EQ(daemon.ask("t"), "0");
  mmi->ExecuteMmiLine("RADCMD FA00018100000;");
  EXPECT_EQ(daemon.ask("f"), "18100000");
  // The release is a descriptor plus ready-made bytes, so unkeying takes a plain write and no
  // Hamlib call. "T 0" is the daemon's command for PTT off.
  const PttRelease release = hamlib->crashRelease();
  EXPECT_GE(release.fd, 0);
  EXPECT_EQ(release.bytes, "T 0\n");
}

// A station killed while keyed and started again must unkey the daemon's radio; only where the
// operator said other programs share it (and may be transmitting) is its PTT left alone.
TEST_F(HamlibThroughRigctld, OpeningTheDaemonsRadioUnkeysItUnlessMarkedShared) {
  struct Case {
    const char* extra;
    const char* pttAfterOpen;
  };
  for (const Case& c : {Case{"", "0"}, Case{"shared=1\n", "1"}, Case{"shared=0\n", "0"}}) {
    SCOPED_TRACE(c.extra);
    hamlib->close();
    configure("rigctld=" + daemon.endpoint() + "\n" + c.extra);
    EXPECT_EQ(daemon.ask("T 1"), "RPRT 0");
    settings.radioModel = kHamlibModelCode;
    settings.pttMethod = kPttExternal;
    radio->openHamlibIfUsed();
    ASSERT_TRUE(hamlib->isOpen());
    EXPECT_EQ(daemon.ask("t"), c.pttAfterOpen);
  }
}

}  // namespace
}  // namespace rqvel

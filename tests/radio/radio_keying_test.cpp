/*
 * Checks how keying, the choice of model and the choice of PTT method turn into commands and line
 * changes on the CAT port. The keying tests put values into the shared settings, call the radio
 * control and compare the port's trace, where writes, DTR and RTS changes share one order. Taking
 * the trace also clears it, so an expectation covers just what happened since the last take. The
 * macro tests install the port hooks before the first open, because the hooks run command files at
 * opening and closing. The RadioModels tests need no port and look at the model table and the
 * display texts.
 */
#include <gtest/gtest.h>

#include "radio/radio_fixture.h"
#include "radio/radio_models.h"

namespace rqvel {
namespace {

using test::T;

class RadioKeying : public test::RadioFixture {
 protected:
  // Opening leaves entries in the trace, so the trace and the pty are emptied and later checks
  // start from nothing. A failed assertion returns from this helper only; the calling test goes
  // on.
  void openCat() {
    ports->OpenCatPort();
    ASSERT_TRUE(ports->isCatPortOpen());
    takeCatTrace();
    catPty.drain(20, 10);
  }
  // One transmission as the modem event handler drives it.
  PortTrace transmission() {
    // The trace is taken between keying and release so that the "--" mark falls exactly there.
    // Release takes two calls: UnkeyRadio ends the PTT, then RadioDataOff leaves data mode.
    radio->KeyRadio();
    PortTrace trace = takeCatTrace();
    trace.push_back("--");
    radio->UnkeyRadio();
    radio->RadioDataOff();
    for (auto& e : takeCatTrace()) trace.push_back(e);
    return trace;
  }
};

const std::string kIcomDataOn = "write FE FE 00 E0 1A 06 01 FD";
const std::string kIcomDataOff = "write FE FE 00 E0 1A 06 00 FD";
const std::string kIcomPttOn = "write FE FE 00 E0 1C 00 01 FD";
const std::string kIcomPttOff = "write FE FE 00 E0 1C 00 00 FD";

// Data mode encloses the keying. Inside it the CAT command comes before the line change in both
// directions: "CAT&RS232 on DTR" releases with the PTT command and then "dtr 0", not in mirrored
// order.
TEST_F(RadioKeying, PttMethodSequences) {
  struct Case {
    const char* name;
    int pttMethod;
    int dtrRtsPtt;
    PortTrace expected;
  };
  // dtrRtsPtt picks the line, 1 for DTR and 0 for RTS, and counts only for methods 1 and 2: CAT
  // ONLY has it at 1 here and touches no line.
  const Case cases[] = {
      {"EXTERNAL: data mode only", 3, 0, {kIcomDataOn, "--", kIcomDataOff}},
      {"CAT ONLY", 0, 1, {kIcomDataOn, kIcomPttOn, "--", kIcomPttOff, kIcomDataOff}},
      {"CAT&RS232 on DTR", 2, 1, {kIcomDataOn, kIcomPttOn, "dtr 1", "--", kIcomPttOff, "dtr 0", kIcomDataOff}},
      {"CAT&RS232 on RTS", 2, 0, {kIcomDataOn, kIcomPttOn, "rts 1", "--", kIcomPttOff, "rts 0", kIcomDataOff}},
      {"RS232 on RTS", 1, 0, {kIcomDataOn, "rts 1", "--", "rts 0", kIcomDataOff}},
      {"RS232 on DTR", 1, 1, {kIcomDataOn, "dtr 1", "--", "dtr 0", kIcomDataOff}},
      {"unknown method acts as EXTERNAL", 7, 1, {kIcomDataOn, "--", kIcomDataOff}},
  };
  settings.radioModel = 14;  // ICOM_DV1
  openCat();
  // The port stays open while the settings change, so they must be read at each transmission.
  // Nothing drains the pty in this loop, so the byte check after it sees the first case at the
  // front; its 23 characters are eight hex pairs and seven spaces.
  for (const Case& c : cases) {
    settings.pttMethod = c.pttMethod;
    settings.dtrRtsPtt = c.dtrRtsPtt;
    EXPECT_EQ(transmission(), c.expected) << c.name;
  }
  // The bytes of the last transmission reached the radio in order.
  EXPECT_EQ(hexBytes(catPty.drain()).substr(0, 23), "FE FE 00 E0 1A 06 01 FD");
}

TEST_F(RadioKeying, ReleaseDropsEveryKeyingPath) {
  settings.radioModel = 14;
  settings.pttMethod = 2;
  settings.dtrRtsPtt = 1;
  openCat();
  radio->KeyRadio();
  takeCatTrace();
  // Both lines are lowered although dtrRtsPtt names only DTR, so release does not depend on which
  // line was keyed.
  radio->ReleaseRadio();
  EXPECT_EQ(takeCatTrace(), (PortTrace{kIcomPttOff, "dtr 0", "rts 0"}));
  EXPECT_FALSE(cat->dtr());
  EXPECT_FALSE(cat->rts());

  settings.pttMethod = 1;  // line keying only: no CAT command
  radio->ReleaseRadio();
  EXPECT_EQ(takeCatTrace(), (PortTrace{"dtr 0", "rts 0"}));
}

TEST_F(RadioKeying, LinesAreLeftAloneWhileTheCatPortIsClosed) {
  settings.radioModel = 14;
  settings.pttMethod = 2;
  settings.catPort = 0;
  ports->OpenCatPort();
  EXPECT_EQ(transmission(), (PortTrace{"--"}));
}

TEST_F(RadioKeying, CodanAndUnnamedCodesSendNoPttCommand) {
  settings.pttMethod = 0;
  openCat();
  // CAT ONLY is set, yet these codes get neither a PTT nor a data mode command.
  for (int code : {2, 3, 7, 34, 52, 0}) {
    settings.radioModel = code;
    EXPECT_EQ(transmission(), (PortTrace{"--"})) << code;
  }
}

TEST_F(RadioKeying, ChoosingAModelStoresItsCatParametersAndReopensThePort) {
  openCat();
  const CatSelection shown = radio->SelectRadioModel("KNWD480");
  EXPECT_EQ(settings.radioModel, 31);
  EXPECT_EQ(settings.catBaud, 9600);
  EXPECT_EQ(settings.catDataBits, 8);
  EXPECT_EQ(settings.catParity, 'N');
  EXPECT_EQ(settings.catStopBits, 2);
  EXPECT_EQ(settings.catHandshake, 0);
  EXPECT_EQ(shown.framing, "8N2");
  EXPECT_EQ(shown.baud, "9600");
  const PortTrace trace = takeCatTrace();
  ASSERT_GE(trace.size(), 5u);
  EXPECT_EQ(trace[2], "close");
  EXPECT_EQ(trace[3], "open " + catPty.slavePath());
  EXPECT_EQ(trace[4], "settings 9600,N,8,2");

  radio->SelectRadioModel("TT599");
  EXPECT_EQ(settings.catHandshake, 1);
  EXPECT_EQ(settings.catBaud, 57600);
  radio->SelectRadioModel("XK2100");
  EXPECT_EQ(radio->SelectRadioModel("XK2100").framing, "7E1");

  // A text that names no model keeps the model, and its parameters are stored again.
  settings.catBaud = 1200;
  // Model texts match by exact case, so this one finds nothing. Code 53 is what XK2100 left
  // behind, and its 9600 replaces the 1200 set above.
  radio->SelectRadioModel("knwd480");
  EXPECT_EQ(settings.radioModel, 53);
  EXPECT_EQ(settings.catBaud, 9600);
}

TEST_F(RadioKeying, ReopeningRunsShutdownDeinitialiseThenInitialiseInOrder) {
  dir.writeFile("SHUTDOWN.DAT", "RADCMD SHUTDOWN\n");
  dir.writeFile("VEL-RADIO/VEL_RADIO_ENABLE_REMOTE.MAC", "RADCMD ENABLE\n");
  dir.writeFile("VEL-RADIO/VEL_RADIO_PRECONFIGURATION.MAC", "RADCMD PRECONF\n");
  dir.writeFile("VEL-RADIO/VEL_RADIO_DEINITIALIZE.MAC", "RADCMD DEINIT\n");
  dir.writeFile("VEL-RADIO/VEL_RADIO_DISABLE_REMOTE.MAC", "RADCMD DISABLE\n");
  settings.radioModel = 64;
  radio->installCatPortHooks();
  ports->OpenCatPort();
  EXPECT_EQ(takeCatWrites(), (std::vector<std::string>{T("ENABLE"), T("PRECONF")}));

  radio->SelectRadioModel("VEL-RADIO_HS");
  EXPECT_EQ(takeCatWrites(),
            (std::vector<std::string>{T("SHUTDOWN"), T("DEINIT"), T("DISABLE"), T("ENABLE"), T("PRECONF")}));
  // The pauses are not cleared in this test, so the single 200 ms covers both opens and the close
  // between them.
  EXPECT_EQ(sleeps, (std::vector<int>{200}));
  EXPECT_EQ(catPty.drain(), "ENABLEPRECONFSHUTDOWNDEINITDISABLEENABLEPRECONF");
  EXPECT_EQ(settings.catHandshake, 2);
  EXPECT_TRUE(console.boxes().empty());
}

TEST_F(RadioKeying, VelRadioWithoutItsFolderShowsFileNotFoundForEachMacro) {
  dir.writeFile("SHUTDOWN.DAT", "");
  radio->installCatPortHooks();
  ports->OpenCatPort();
  // The new model is stored before the port closes: the first open shows no box, yet the close
  // already looks for the deinitialise macros of VEL-RADIO. The empty SHUTDOWN.DAT keeps its own
  // box out of the list.
  radio->SelectRadioModel("VEL-RADIO");
  const auto folder = dir.path() / "VEL-RADIO";
  std::vector<std::string> texts;
  for (const auto& box : console.boxes()) {
    EXPECT_EQ(box.caption, "FILE NOT FOUND");
    texts.push_back(box.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{(folder / "VEL_RADIO_DEINITIALIZE.MAC").string(),
                                             (folder / "VEL_RADIO_DISABLE_REMOTE.MAC").string(),
                                             (folder / "VEL_RADIO_ENABLE_REMOTE.MAC").string(),
                                             (folder / "VEL_RADIO_PRECONFIGURATION.MAC").string()}));
}

TEST_F(RadioKeying, MissingShutdownFileIsReportedAtEveryClose) {
  radio->installCatPortHooks();
  ports->OpenCatPort();
  ports->CloseCatPort();
  // The port is already closed here, but the closing hook runs again and shows a second box.
  ports->CloseCatPort();
  ASSERT_EQ(console.boxes().size(), 2u);
  EXPECT_EQ(console.boxes()[1].text, (dir.path() / "SHUTDOWN.DAT").string());
  EXPECT_EQ(console.boxes()[1].caption, "FILE NOT FOUND");
}

TEST_F(RadioKeying, PttMethodSelector) {
  struct Case {
    const char* text;
    int stored;
  };
  settings.pttMethod = 3;
  // The order of the cases matters: "cat only" matches nothing and keeps the 4 that HAMLIB stored
  // just before.
  for (const Case& c : {Case{"CAT ONLY", 0}, Case{"CAT&RS232", 2}, Case{"RS232", 1}, Case{"EXTERNAL", 3},
                        Case{"HAMLIB", 4}, Case{"cat only", 4}}) {
    radio->SelectPttMethod(c.text);
    EXPECT_EQ(settings.pttMethod, c.stored) << c.text;
  }
  EXPECT_TRUE(cat->trace().empty()) << "the port is not re-opened";
}

TEST(RadioModels, SelectorListsTheOfferedModelsInOrder) {
  const auto offered = offeredRadioModelTexts();
  ASSERT_EQ(offered.size(), 54u);
  EXPECT_EQ(offered.front(), "NONE");
  EXPECT_EQ(offered[1], "VEL-RADIO");
  EXPECT_EQ(offered[52], "XK2100");
  EXPECT_EQ(offered.back(), "HAMLIB");
  std::size_t offeredInTable = 0;
  for (const RadioModel& model : radioModelTable()) offeredInTable += model.offered ? 1 : 0;
  EXPECT_EQ(offeredInTable, offered.size());
  for (std::string_view text : offered) {
    const RadioModel* model = findRadioModelByText(text);
    ASSERT_NE(model, nullptr) << text;
    EXPECT_TRUE(model->offered) << text;
  }
  // Models that are not offered stay out of the selector's list but can still be found by their
  // text.
  for (const char* hidden : {"CODAN", "DATRON_DV", "ICF8101_ALE"}) {
    EXPECT_EQ(std::count(offered.begin(), offered.end(), hidden), 0) << hidden;
    EXPECT_NE(findRadioModelByText(hidden), nullptr) << hidden;
  }
}

TEST(RadioModels, UnnamedCodesShowAsIcomAndFramingTexts) {
  // Codes without a table entry give a null model, so callers must check; the shown text falls
  // back to ICOM.
  for (int code : {3, 7, 10, 11, 12, 34, 35, 36, 51, 52, 67, -1}) {
    EXPECT_EQ(findRadioModel(code), nullptr) << code;
    EXPECT_EQ(radioModelShownText(code), "ICOM") << code;
  }
  EXPECT_EQ(radioModelShownText(33), "MICOM");
  EXPECT_EQ(catFramingText(8, 'O', 1), "8O1");
  EXPECT_EQ(catFramingText(7, 'O', 2), "7O2");
  EXPECT_EQ(catFramingText(8, 'E', 1), "");
  EXPECT_EQ(catFramingText(7, 'N', 1), "");
  EXPECT_EQ(pttMethodText(2), "CAT&RS232");
  EXPECT_EQ(pttMethodText(9), "EXTERNAL");
}

}  // namespace
}  // namespace rqvel

/*
 * Runs lines and files of the MMI command language and checks the bytes written to the CAT port,
 * the message boxes and the recorded pauses. A line is cut into words, its first word is looked up
 * by leading part, and the command then writes, pauses, switches panes or runs a macro file whose
 * lines take the same path. A wrong line shows a box and the run goes on, whereas the nesting and
 * line-count bounds end the whole run. Boxes and pauses pile up in the fixture, so tests with
 * several cases clear them in between. Separate tests cover lookup, word cutting, macro paths and
 * use from several threads.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "console/temp_station_dir.h"
#include "radio/mmi_words.h"
#include "radio/radio_fixture.h"

namespace rqvel {
namespace {

using test::T;

class Mmi : public test::RadioFixture {
 protected:
  void openCat() {
    ports->OpenCatPort();
    ASSERT_TRUE(ports->isCatPortOpen());
    takeCatTrace();
  }
  // Caption and text are joined with "|" so that one string comparison checks both, and comparing
  // the whole vector also checks the number and order of boxes.
  std::vector<std::string> boxTexts() const {
    std::vector<std::string> out;
    for (const auto& b : console.boxes()) out.push_back(b.caption + "|" + b.text);
    return out;
  }
};

// The lines of a case run one after another, and the expected bytes, writes, boxes and pauses are
// the totals over all of them.
struct LineCase {
  std::string name;
  std::vector<std::string> lines;
  std::string bytes;  // arriving at the radio
  int writes;         // number of separate writes
  std::vector<std::string> boxes;
  std::vector<int> sleeps;
};

const std::string kTooMany = "ERROR|Too Many Parameters";
const std::string kNotEnough = "ERROR|Not Enough Parameters";
const std::string kAmbiguous = "ERROR|Ambiguous Command";

// Each word gets a leading space, so the result can be put straight after a command name.
std::string repeated(const std::string& word, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += " " + word;
  return out;
}

TEST_F(Mmi, LineEdgeCases) {
  // A line-end keyword counts only as the last of several arguments and replaces the space before
  // it: "AB CD LFCR" sends "AB CD", LF, CR. The 79 character limit includes these bytes, so 78
  // letters with CR2 make 80 and are refused. HEXRADCMD checks all its words before writing: "01
  // 1FF" sends nothing, not even the 01, and only the first bad word is shown. DELAY clamps to 10
  // to 1000 ms, and text that is no number gives 10.
  const LineCase cases[] = {
      {"plain word upper-cased", {"RADCMD fa;"}, "FA;", 1, {}, {}},
      {"quoted word kept", {"RADCMD \"fa;\""}, "fa;", 1, {}, {}},
      {"CR1 keyword", {"RADCMD FA; CR1"}, "FA;\r", 1, {}, {}},
      {"LFCR keyword", {"RADCMD AB CD LFCR"}, "AB CD\n\r", 1, {}, {}},
      {"lone keyword is text", {"RADCMD CR1"}, "CR1", 1, {}, {}},
      {"ambiguous keyword is text", {"RADCMD A CR"}, "A CR", 1, {}, {}},
      {"LF1, LF2, CR2", {"radcmd x lf1", "R Y LF2", "RAD Z cr2"}, "X\nY\n\nZ\r\r", 3, {}, {}},
      {"four arguments", {"RADCMD A B C D"}, "A B C D", 1, {}, {}},
      {"five arguments", {"RADCMD A B C D E"}, "", 0, {kTooMany}, {}},
      {"RADCMD alone", {"RADCMD"}, "", 0, {kNotEnough}, {}},
      {"79 characters", {"RADCMD " + std::string(79, 'Q')}, std::string(79, 'Q'), 1, {}, {}},
      {"80 characters refused", {"RADCMD " + std::string(80, 'Q')}, "", 0, {kTooMany}, {}},
      {"keyword pushing past 79", {"RADCMD " + std::string(78, 'Q') + " CR2"}, "", 0, {kTooMany}, {}},
      {"quoted word with glued tail", {"RADCMD \"a b\"x c"}, "a b C", 1, {}, {}},
      {"unclosed quote takes the line end", {"RADCMD \"ab cd\n"}, "ab cd\n", 1, {}, {}},
      {"quote right after opening quote", {"RADCMD \"\"x\""}, "\"x", 1, {}, {}},
      {"line end of the line itself", {"RADCMD ABC\r\n"}, "ABC", 1, {}, {}},
      {"HEXRADCMD one write", {"HEXRADCMD FE FE 94 E0 03 FD"}, "\xFE\xFE\x94\xE0\x03\xFD", 1, {}, {}},
      {"HEXRADCMD number forms", {"hex 1C 0XFE 0x0a 7 \"ff\" 000D"}, "\x1C\xFE\x0A\x07\xFF\x0D", 1, {}, {}},
      {"HEXRADCMD zero bytes sent", {"HEXRADCMD 01 00 02"}, std::string("\x01\x00\x02", 3), 1, {}, {}},
      {"HEXRADCMD no hex digits", {"HEXRADCMD GG 1FF -1"}, "", 0, {"SYNTAX ERROR|GG"}, {}},
      {"HEXRADCMD above FF", {"HEXRADCMD 01 1FF"}, "", 0, {"SYNTAX ERROR|1FF"}, {}},
      {"HEXRADCMD signs", {"HEXRADCMD -1", "HEXRADCMD +7"}, "", 0, {"SYNTAX ERROR|-1", "SYNTAX ERROR|+7"}, {}},
      {"HEXRADCMD trailing junk", {"HEXRADCMD 0D 1Z"}, "", 0, {"SYNTAX ERROR|1Z"}, {}},
      {"HEXRADCMD bare prefix", {"HEXRADCMD 0x"}, "", 0, {"SYNTAX ERROR|0X"}, {}},
      {"HEXRADCMD empty word", {"HEXRADCMD 01 \""}, "", 0, {"SYNTAX ERROR|"}, {}},
      {"HEXRADCMD line-end words are no bytes", {"HEXRADCMD CR1"}, "", 0, {"SYNTAX ERROR|CR1"}, {}},
      {"HEXRADCMD 30 arguments", {"HEXRADCMD" + repeated("41", 30)}, std::string(30, 'A'), 1, {}, {}},
      {"HEXRADCMD 31 arguments", {"HEXRADCMD" + repeated("41", 31)}, "", 0, {kTooMany}, {}},
      {"HEXRADCMD alone", {"HEXRADCMD"}, "", 0, {kNotEnough}, {}},
      {"70 words", {"HEXRADCMD" + repeated("01", 69)}, "", 0, {kTooMany}, {}},
      {"60 words of RADCMD", {"RADCMD" + repeated("W", 59)}, "", 0, {kTooMany}, {}},
      {"DELAY clamped low", {"DELAY 5"}, "", 0, {}, {10}},
      {"DELAY in range", {"DELAY 250"}, "", 0, {}, {250}},
      {"DELAY clamped high", {"DELAY 5000"}, "", 0, {}, {1000}},
      {"DELAY not a number", {"DELAY abc"}, "", 0, {}, {10}},
      {"DE is DELAY", {"de 300"}, "", 0, {}, {300}},
      {"DELAY alone", {"DELAY"}, "", 0, {kNotEnough}, {}},
      {"DELAY two arguments", {"DELAY 1 2"}, "", 0, {kTooMany}, {}},
      {"D ambiguous", {"D"}, "", 0, {kAmbiguous}, {}},
      {"H ambiguous", {"H"}, "", 0, {kAmbiguous}, {}},
      {"A ambiguous", {"A"}, "", 0, {kAmbiguous}, {}},
      {"STATUS is no command", {"STATUS"}, "", 0, {"SYNTAX ERROR|STATUS"}, {}},
      {"LF1 is no command", {"LF1"}, "", 0, {"SYNTAX ERROR|LF1"}, {}},
      {"END is never found", {"end"}, "", 0, {"SYNTAX ERROR|END"}, {}},
      {"quoted command word keeps its case", {"\"radcmd\" X"}, "", 0, {"SYNTAX ERROR|radcmd"}, {}},
      {"help box", {"help"}, "", 0, {"MMI HELP|There is not help facility at this time."}, {}},
      {"HELP with an argument", {"HELP ME"}, "", 0, {}, {}},
      {"comment", {"# RADCMD X"}, "", 0, {}, {}},
      {"white space before #", {" #radcmd X"}, "", 0, {"SYNTAX ERROR|#RADCMD"}, {}},
      {"empty and blank lines", {"", " \t\r\n"}, "", 0, {}, {}},
      {"ENABLE TRACEMMIRADIO", {"ENABLE TRACEMMIRADIO", "DISABLE T"}, "", 0, {}, {}},
      {"ENABLE unknown argument", {"ENABLE xyz"}, "", 0, {"SYNTAX ERROR|XYZ"}, {}},
      {"ENABLE keyword argument", {"ENABLE LF1"}, "", 0, {"SYNTAX ERROR|LF1"}, {}},
      {"ENABLE ambiguous argument", {"ENABLE C"}, "", 0, {kAmbiguous}, {}},
      {"ENABLE alone", {"ENABLE"}, "", 0, {kNotEnough}, {}},
      {"continues after a wrong line", {"RADCMD ONE", "WRONG", "RADCMD THREE"}, "ONETHREE", 2,
       {"SYNTAX ERROR|WRONG"}, {}},
  };
  openCat();
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The port stays open for all cases, but boxes and pauses must be cleared here, or a case
    // would also see those of the cases before it.
    console.clear();
    sleeps.clear();
    for (const std::string& line : c.lines) mmi->ExecuteMmiLine(std::string_view(line));
    EXPECT_EQ(takeCatWrites().size(), static_cast<std::size_t>(c.writes));
    // Both sides are turned into hex so that zero bytes and line ends can be read when a case
    // fails.
    EXPECT_EQ(hexBytes(catPty.drain(c.bytes.empty() ? 5 : 200, 10)), hexBytes(c.bytes));
    EXPECT_EQ(boxTexts(), c.boxes);
    EXPECT_EQ(sleeps, c.sleeps);
  }
}

TEST_F(Mmi, CatCommandsAreSilentWhileThePortIsClosed) {
  // All three lines are well formed, so the missing boxes show that a closed port is not reported
  // as an error.
  for (const char* line : {"RADCMD ABC", "HEXRADCMD 01 02", "R X CR1"}) mmi->ExecuteMmiLine(std::string_view(line));
  EXPECT_TRUE(takeCatWrites().empty());
  EXPECT_TRUE(console.boxes().empty());
}

TEST_F(Mmi, EnableAndDisableStatusSwitchThePanes) {
  // The single letter S is enough for STATUS, and words after it are ignored, unlike DELAY, which
  // refuses a second argument. The event pane takes turns with the transmit and ruler panes:
  // showing one side hides the other.
  mmi->ExecuteMmiLine(std::string_view("ENABLE S extra words"));
  EXPECT_EQ(settings.eventPaneShown, 1);
  EXPECT_EQ(console.paneVisible(PaneId::Event), 1);
  EXPECT_EQ(console.paneVisible(PaneId::Transmit), 0);
  EXPECT_EQ(console.paneVisible(PaneId::Ruler), 0);

  mmi->ExecuteMmiLine(std::string_view("disable status"));
  EXPECT_EQ(settings.eventPaneShown, 0);
  EXPECT_EQ(console.paneVisible(PaneId::Event), 0);
  EXPECT_EQ(console.paneVisible(PaneId::Transmit), 1);
  EXPECT_EQ(console.paneVisible(PaneId::Ruler), 1);

  // Remote control (data port open) or no window yet: nothing happens, and no box.
  ports->OpenDataPort();
  ASSERT_TRUE(ports->dataPortOpen());
  // The pane was left off above, so a setting that stays 0 proves that the command did nothing.
  mmi->ExecuteMmiLine(std::string_view("ENABLE STATUS"));
  EXPECT_EQ(settings.eventPaneShown, 0);
  ports->CloseDataPort();
  // The data port is closed again by now, so the missing window is the only thing left that can
  // stop the command.
  console.setMainWindowExists(false);
  mmi->ExecuteMmiLine(std::string_view("ENABLE STATUS"));
  EXPECT_EQ(settings.eventPaneShown, 0);
  EXPECT_TRUE(console.boxes().empty());
}

TEST(MmiLookup, LeadingPartsOfCommandNames) {
  struct Case {
    const char* word;
    int code;
  };
  // A leading part must fit exactly one name: HEX finds HEXRADCMD, while HE also fits HELP and is
  // ambiguous. The empty word is ambiguous too. Lower case is not found, because the lookup relies
  // on the word cutter to have upper-cased unquoted words. STATUS, LF1 and the like have codes
  // here although they cannot start a line.
  const Case cases[] = {
      {"E", kMmiEnable},       {"DI", kMmiDisable},    {"DE", kMmiDelay},       {"M", kMmiMacro},
      {"R", kMmiRadCmd},       {"HEL", kMmiHelp},      {"HEX", kMmiHexRadCmd},  {"T", kMmiTraceMmiRadio},
      {"S", kMmiStatus},       {"LFC", kMmiLfCr},      {"CR1", kMmiCr1},        {"CR2", kMmiCr2},
      {"LF1", kMmiLf1},        {"LF2", kMmiLf2},       {"HEXRADCMD", kMmiHexRadCmd},
      {"D", kMmiAmbiguous},    {"H", kMmiAmbiguous},   {"HE", kMmiAmbiguous},   {"C", kMmiAmbiguous},
      {"CR", kMmiAmbiguous},   {"L", kMmiAmbiguous},   {"LF", kMmiAmbiguous},   {"A", kMmiAmbiguous},
      {"AMBIGUOUS", kMmiAmbiguous}, {"", kMmiAmbiguous},
      {"END", kMmiNotFound},   {"X", kMmiNotFound},    {"HELPX", kMmiNotFound}, {"help", kMmiNotFound},
      {"CR3", kMmiNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(FindMmiCommand(c.word), c.code) << '"' << c.word << '"';
}

TEST(MmiWords, CuttingInPlace) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  };
  // A quote opens a quoted word only at the start of a word, so a"b is plain text and is
  // upper-cased. Text glued to a closing quote is dropped: "a b"x c gives two words. A quote right
  // after the opening one belongs to the word, and an unclosed quote takes everything to the end,
  // line end included.
  const Case cases[] = {
      {"  radcmd  fa; \t x\n", {"RADCMD", "FA;", "X"}},
      {"RADCMD \"a b\"x c", {"RADCMD", "a b", "C"}},
      {"\"\"x\" y", {"\"x", "Y"}},
      {"\"unclosed rest\r\n", {"unclosed rest\r\n"}},
      {"a\"b c", {"A\"B", "C"}},
      {"\"", {""}},
      {"", {}},
      {" \t\v\f\r\n", {}},
  };
  for (const Case& c : cases) {
    // The cutter changes its argument and returns views into it, so it works on a copy, which must
    // outlive the views.
    std::string line = c.line;
    const auto views = cutMmiWords(line);
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), c.words) << c.line;
  }
  std::string line = "ab cd";
  cutMmiWords(line);
  // The space has become a NUL. The length 5 is needed because a string built from the literal
  // alone would end at that NUL.
  EXPECT_EQ(line, std::string("AB\0CD", 5)) << "the caller's text is cut";

  std::string many;
  for (int i = 0; i < 60; ++i) many += "w ";
  // Words beyond the limit are not returned, so a full list may stand for a longer line.
  EXPECT_EQ(cutMmiWords(many).size(), kMaxMmiWords);
}

TEST_F(Mmi, CommandFileRunsEveryLineAndContinuesAfterAWrongOne) {
  openCat();
  // The unclosed quote keeps the line end as part of its word. The expected "three" followed by LF
  // alone shows that reading the file turns CR LF into LF.
  dir.writeFile("STARTUP.DAT", "# start-up\r\nRADCMD ONE\r\nNONSENSE here\r\nRADCMD \"three\r\n\r\nHEX 0D\n");
  mmi->runCommandFile(dir.path() / "STARTUP.DAT");
  EXPECT_EQ(takeCatWrites(), (std::vector<std::string>{T("ONE"), T("three\n"), "0D"}));
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{"SYNTAX ERROR|NONSENSE"}));
}

TEST_F(Mmi, FileLineLongerThan999CharactersIsRefusedWhole) {
  openCat();
  // Cut into pieces, the end of the comment would run as a line of its own.
  const std::string injected = "#" + std::string(998, 'x') + "RADCMD INJECTED\n";
  const std::string spaced = "RADCMD A" + std::string(1100, ' ') + "B\n";
  // "RADCMD OK" has 9 characters, so the padding brings the line to exactly kMaxMmiFileLine. It is
  // accepted, which shows that the CR LF is not counted. Spaces do count: the line above holds
  // three words but is 1109 characters long.
  const std::string longest = "RADCMD OK" + std::string(kMaxMmiFileLine - 9, ' ') + "\r\n";
  dir.writeFile("LONG.DAT", injected + spaced + longest + "RADCMD AFTER\n" + injected);
  mmi->runCommandFile(dir.path() / "LONG.DAT");
  // The refused lines do not stop the file: OK and AFTER still run. The three boxes belong to the
  // spaced line and to the two copies of the long comment.
  EXPECT_EQ(takeCatWrites(), (std::vector<std::string>{T("OK"), T("AFTER")}));
  const std::string tooLong = "ERROR|Line Too Long";
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{tooLong, tooLong, tooLong}));
}

TEST_F(Mmi, MissingCommandFileShowsItsPath) {
  mmi->runCommandFile(dir.path() / "CONFIG.DAT");
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{"FILE NOT FOUND|" + (dir.path() / "CONFIG.DAT").string()}));
}

TEST_F(Mmi, MacroRunsFilesFromTheMacroFolder) {
  openCat();
  // An unquoted name is upper-cased and a quoted one keeps its case, so the inner file must be
  // called Inner.MAC while "macro test" opens TEST.MAC. The inner macro runs to its end before the
  // next line of the outer file, hence T1, IN, T2.
  dir.writeFile("MACRO/TEST.MAC", "RADCMD T1\nMACRO \"Inner\"\nRADCMD T2\n");
  dir.writeFile("MACRO/Inner.MAC", "RADCMD IN\n");
  dir.writeFile("MACRO/BAD.MAC", "WRONG\nRADCMD AFTER\n");
  mmi->ExecuteMmiLine(std::string_view("macro test"));
  EXPECT_EQ(takeCatWrites(), (std::vector<std::string>{T("T1"), T("IN"), T("T2")}));
  EXPECT_TRUE(console.boxes().empty());

  // An error belongs to the line of the file; the MACRO line reports nothing of its own.
  mmi->ExecuteMmiLine(std::string_view("M BAD"));
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{"SYNTAX ERROR|WRONG"}));
  EXPECT_EQ(takeCatWrites(), (std::vector<std::string>{T("AFTER")}));

  console.clear();
  mmi->ExecuteMmiLine(std::string_view("MACRO missing"));
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{"FILE NOT FOUND|" + (dir.path() / "MACRO/MISSING.MAC").string()}));

  console.clear();
  mmi->ExecuteMmiLine(std::string_view("MACRO"));
  mmi->ExecuteMmiLine(std::string_view("MACRO A B"));
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{kNotEnough, kTooMany}));
}

TEST_F(Mmi, MacrosThatRunThemselvesStopTheWholeRunAtSixteenLevels) {
  // The CAT port stays closed; each DELAY line that ran is one recorded pause.
  dir.writeFile("MACRO/LOOP.MAC", "DELAY 10\nMACRO LOOP\nDELAY 20\n");
  // Each file calls on twice, so stopping only the innermost level would let the second calls run:
  // with 16 levels that makes 2^16 - 1 = 65535 file runs. The error has to end all outer levels as
  // well.
  dir.writeFile("MACRO/TWICE.MAC", "DELAY 10\nMACRO TWICE\nMACRO TWICE\n");
  dir.writeFile("MACRO/PING.MAC", "DELAY 10\nMACRO PONG\nMACRO PONG\n");
  dir.writeFile("MACRO/PONG.MAC", "DELAY 10\nMACRO PING\nMACRO PING\n");
  for (const char* line : {"MACRO LOOP", "MACRO TWICE", "MACRO PING"}) {
    SCOPED_TRACE(line);
    console.clear();
    sleeps.clear();
    mmi->ExecuteMmiLine(std::string_view(line));
    // Each level gets through its first DELAY once. A 20 in the list would mean that LOOP went on
    // after its nested call had failed.
    EXPECT_EQ(sleeps, std::vector<int>(kMaxMacroNesting, 10)) << "nothing runs after the nesting error";
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"ERROR|MACRO Nesting Too Deep"}));
  }
}

TEST_F(Mmi, OneRunReadsAtMostItsBoundOfFileLines) {
  std::string lots;
  for (int i = 0; i < 1000; ++i) lots += "DELAY 10\n";
  dir.writeFile("MACRO/LOTS.MAC", lots);
  std::string top;
  // Lines of the calling file count as well. Nine rounds read 9 + 9000 lines and the tenth call
  // makes 9010, so the ten lines subtracted below are right only for a bound from 9010 to 10010.
  for (int i = 0; i < 20; ++i) top += "MACRO LOTS\n";
  dir.writeFile("MACRO/TOP.MAC", top);

  mmi->ExecuteMmiLine(std::string_view("MACRO TOP"));
  // Ten of TOP's lines were read (and counted) before the bound was reached.
  EXPECT_EQ(sleeps.size(), static_cast<std::size_t>(kMaxMmiFileLinesPerRun - 10));
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{"ERROR|MACRO Too Many Lines"}));

  // The bound belongs to one run; the next starts afresh.
  sleeps.clear();
  console.clear();
  mmi->runCommandFile(dir.path() / "MACRO/LOTS.MAC");
  EXPECT_EQ(sleeps.size(), 1000u);
  EXPECT_TRUE(console.boxes().empty());
}

TEST_F(Mmi, MacroNamesStayInsideTheMacroFolder) {
  namespace fs = std::filesystem;
  // Each file tells by its pause that it ran.
  test::TempStationDir elsewhere;
  elsewhere.writeFile("X.MAC", "DELAY 14\n");
  dir.writeFile("MACRO/IN.MAC", "DELAY 11\n");
  dir.writeFile("MACRO/SUB/DEEP.MAC", "DELAY 12\n");
  dir.writeFile("MACRO/NOTES.TXT", "DELAY 15\n");
  // The path is quoted because an unquoted word would be upper-cased and name another file.
  dir.writeFile("MACRO/NESTED.MAC", "MACRO \"" + (elsewhere.path() / "X").string() + "\"\n");
  dir.writeFile("OUTSIDE.MAC", "DELAY 13\n");
  // The three links separate the name from its target: LINK and LINKDIR lead out of the macro
  // folder and are refused, while ALIAS ends at IN.MAC inside it and runs.
  fs::create_symlink("../OUTSIDE.MAC", dir.path() / "MACRO/LINK.MAC");
  fs::create_symlink(elsewhere.path(), dir.path() / "MACRO/LINKDIR");
  fs::create_symlink("IN.MAC", dir.path() / "MACRO/ALIAS.MAC");
  const std::string absolute = "MACRO \"" + (elsewhere.path() / "X").string() + "\"";
  const std::string refused = "ERROR|MACRO Path Not Allowed";

  struct Case {
    std::string line;
    MmiLineSource source;
    std::vector<int> sleeps;
    std::vector<std::string> boxes;
  };
  const auto station = MmiLineSource::Station;
  const auto host = MmiLineSource::Host;
  // Station lines may use ".." as long as the path stays in the macro folder, and may name an
  // absolute path. Host lines may do neither, even where "SUB/../IN" would end inside. A relative
  // name that leaves the folder is refused for both. The string with the NUL needs its length of
  // 18, or it would be cut off at the NUL.
  const Case cases[] = {
      {"MACRO in", station, {11}, {}},
      {"MACRO in", host, {11}, {}},
      {"MACRO \"SUB/DEEP\"", host, {12}, {}},
      {"MACRO \"SUB/../IN\"", station, {11}, {}},
      {"MACRO \"SUB/../IN\"", host, {}, {refused}},
      {"MACRO \"../OUTSIDE\"", station, {}, {refused}},
      {"MACRO \"../OUTSIDE\"", host, {}, {refused}},
      {"MACRO \"SUB/../../OUTSIDE\"", station, {}, {refused}},
      {absolute, station, {14}, {}},
      {absolute, host, {}, {refused}},
      {"MACRO LINK", station, {}, {refused}},
      {"MACRO \"LINKDIR/X\"", station, {}, {refused}},
      {"MACRO ALIAS", host, {11}, {}},
      // The files a host line runs are the station's own and may name any path.
      {"MACRO NESTED", host, {14}, {}},
      // A NUL would end the path before ".MAC" and open a file of any name.
      {std::string("MACRO \"NOTES.TXT\0\"", 18), station, {}, {refused}},
      {"MACRO \"SUB/NONE\"", host, {}, {"FILE NOT FOUND|" + (dir.path() / "MACRO/SUB/NONE.MAC").string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + (c.source == host ? " (host)" : ""));
    console.clear();
    sleeps.clear();
    // The source is not part of the line; it follows from which of the two methods is called.
    if (c.source == host) {
      mmi->ExecuteHostMmiLine(c.line);
    } else {
      mmi->ExecuteMmiLine(std::string_view(c.line));
    }
    EXPECT_EQ(sleeps, c.sleeps);
    EXPECT_EQ(boxTexts(), c.boxes);
  }
}

TEST_F(Mmi, LinesFromSeveralThreadsKeepTheirOwnWords) {
  openCat();
  auto run = [this](const char* line) {
    for (int i = 0; i < 200; ++i) mmi->ExecuteMmiLine(std::string_view(line));
  };
  std::string arrived;
  // The pty is read while the writers run, so that its buffer cannot fill up and block them. An
  // empty chunk ends the loop, so lost bytes fail the size check below instead of hanging the
  // test.
  std::thread reader([&] {
    while (arrived.size() < 1600) {
      const std::string chunk = catPty.drain(1000, 50);
      if (chunk.empty()) break;
      arrived += chunk;
    }
  });
  std::thread a(run, "RADCMD aaaa");
  std::thread b(run, "R \"bbbb\"");
  a.join();
  b.join();
  reader.join();
  const auto writes = takeCatWrites();
  // Two threads send 200 lines each, which makes 400 writes of 4 bytes, 1600 in all.
  ASSERT_EQ(writes.size(), 400u);
  // One thread's word is upper-cased and the other's is quoted and keeps its case, so words mixed
  // between the threads would match neither text.
  for (const auto& w : writes) EXPECT_TRUE(w == T("AAAA") || w == T("bbbb")) << w;
  EXPECT_EQ(arrived.size(), 1600u);
  EXPECT_TRUE(console.boxes().empty());
}

}  // namespace
}  // namespace rqvel

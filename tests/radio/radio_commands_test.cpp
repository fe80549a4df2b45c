/*
 * Checks the exact bytes that the radio control sends to the serial CAT port for each radio model
 * code. A table gives the expected writes for seven operations, and one test runs all seven for
 * every code from 0 to 70, so codes without a row are proved to send nothing. Each operation is
 * checked twice, as the writes the fixture recorded and as the bytes that came out at the far end
 * of a pseudo-terminal, and its pauses are compared too. The port must be open for this, and a
 * second test shows that a closed port stays silent. The two macro-driven models get their bytes
 * from files that the fixture writes first.
 */
#include <gtest/gtest.h>

#include <map>

#include "radio/radio_fixture.h"

namespace rqvel {
namespace {

using test::T;
using W = std::vector<std::string>;  // the writes of one command, each as hex

// An empty list is a real expectation: the operation must write nothing for that model. Two
// entries in a list mean two separate writes in that order, not one longer write.
struct Row {
  int code;
  // The members follow the order of the initialisers in the table, so a new one must go at the end
  // or every row shifts. They are listed here in a different order from the steps of the test,
  // which picks them by name.
  W pttOn, pttOff, dataOn, dataOff, enable, preconfigure, deinitialize;
};

// The table is static and never changes, so the test can keep pointers to its rows. T() turns a
// text command into the same hex form as the binary frames, which lets both kinds share a column.
// Give each code one row only: the lookup built from it would keep just the last.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {1, {T("XP1\r")}, {T("XP0\r")}, {}, {}, {}, {}, {}},
      {4, {T("AL~RW_RXPTT01\r\n")}, {T("AL~RW_RXPTT00\r\n")}, {}, {}, {}, {}, {}},
      {5, {T("TX;")}, {T("RX;")}, {}, {}, {}, {}, {}},
      {6, {"00 00 00 00 08"}, {"00 00 00 00 88"}, {}, {}, {"00 00 00 00 00"}, {}, {"00 00 00 00 80"}},
      {8, {"00 00 00 01 0F"}, {"00 00 00 00 0F"}, {}, {}, {}, {}, {}},
      {9, {T("TX1;")}, {T("TX0;")}, {}, {}, {}, {}, {}},
      {13, {"FE FE 00 E0 1C 00 01 FD"}, {"FE FE 00 E0 1C 00 00 FD"}, {}, {}, {}, {}, {}},
      {14, {"FE FE 00 E0 1C 00 01 FD"}, {"FE FE 00 E0 1C 00 00 FD"}, {"FE FE 00 E0 1A 06 01 FD"},
       {"FE FE 00 E0 1A 06 00 FD"}, {}, {}, {}},
      {15, {"FE FE 00 E0 1C 00 01 FD"}, {"FE FE 00 E0 1C 00 00 FD"}, {"FE FE 00 E0 1A 06 01 01 FD"},
       {"FE FE 00 E0 1A 06 00 00 FD"}, {}, {}, {}},
      {16, {"FE FE 68 E0 1C 00 01 FD"}, {"FE FE 68 E0 1C 00 00 FD"}, {"FE FE 68 E0 1A 04 01 FD"},
       {"FE FE 68 E0 1A 04 00 FD"}, {}, {}, {}},
      {17, {"FE FE 88 E0 1C 00 01 FD"}, {"FE FE 88 E0 1C 00 00 FD"}, {"FE FE 88 E0 1A 06 01 01 FD"},
       {"FE FE 88 E0 1A 06 00 00 FD"}, {}, {}, {}},
      {18, {"FE FE 76 E0 1C 00 01 FD"}, {"FE FE 76 E0 1C 00 00 FD"}, {"FE FE 76 E0 1A 04 01 01 FD"},
       {"FE FE 76 E0 1A 04 00 00 FD"}, {}, {}, {}},
      {19, {"FE FE 80 E0 1C 00 01 FD"}, {"FE FE 80 E0 1C 00 00 FD"},
       {"FE FE 80 E0 1A 06 01 01 FD", "FE FE 80 E0 1A 05 00 39 01 FD"},
       {"FE FE 80 E0 1A 06 00 00 FD", "FE FE 80 E0 1A 05 00 30 00 FD"}, {}, {}, {}},
      {20, {"FE FE 7A E0 1C 00 01 FD"}, {"FE FE 7A E0 1C 00 00 FD"},
       {"FE FE 7A E0 1A 06 01 01 FD", "FE FE 7A E0 1A 05 00 31 01 FD"},
       {"FE FE 7A E0 1A 06 00 00 FD", "FE FE 7A E0 1A 05 00 30 00 FD"}, {}, {}, {}},
      {21, {"FE FE 7C E0 1C 00 01 FD"}, {"FE FE 7C E0 1C 00 00 FD"},
       {"FE FE 7C E0 1A 06 01 01 FD", "FE FE 7C E0 1A 05 00 57 01 FD"},
       {"FE FE 7C E0 1A 06 00 00 FD", "FE FE 7C E0 1A 05 00 56 00 FD"}, {}, {}, {}},
      {22, {"FE FE 80 E0 1C 00 01 FD"}, {"FE FE 80 E0 1C 00 00 FD"},
       {"FE FE 80 E0 1A 06 01 01 FD", "FE FE 80 E0 1A 05 00 39 03 FD"},
       {"FE FE 80 E0 1A 06 00 00 FD", "FE FE 80 E0 1A 05 00 39 00 FD"}, {}, {}, {}},
      {23, {"FE FE 7A E0 1C 00 01 FD"}, {"FE FE 7A E0 1C 00 00 FD"},
       {"FE FE 7A E0 1A 06 02 01 FD", "FE FE 7A E0 1A 05 00 32 03 FD"},
       {"FE FE 7A E0 1A 06 00 00 FD", "FE FE 7A E0 1A 05 00 30 00 FD"}, {}, {}, {}},
      {24, {"FE FE 7C E0 1C 00 01 FD"}, {"FE FE 7C E0 1C 00 00 FD"},
       {"FE FE 7C E0 1A 06 01 01 FD", "FE FE 7C E0 1A 05 00 57 03 FD"},
       {"FE FE 7C E0 1A 06 00 00 FD", "FE FE 7C E0 1A 05 00 56 00 FD"}, {}, {}, {}},
      {25, {T("$PICOA,90,00,TRX,TX\r\n")}, {T("$PICOA,90,00,TRX,RX\r\n")}, {}, {},
       {T("$PICOA,90,00,REMOTE,ON*59\r\n")}, {}, {T("$PICOA,90,00,REMOTE,OFF*17\r\n")}},
      {26, {T("X1\r")}, {T("X0\r")}, {}, {}, {T("H1\r")}, {}, {T("H0\r")}},
      {27, {"01 04 0B 49 32 04"}, {"01 04 0B 49 30 06"}, {}, {}, {}, {}, {}},
      {28, {T("X1\r")}, {T("X0\r")}, {}, {}, {T("H1\r")}, {}, {T("H0\r")}},
      {29, {T("TX;")}, {T("RX;")}, {T("MD6;DT0;")}, {T("MD2;")}, {}, {}, {}},
      {30, {T("TX;")}, {T("RX;")}, {}, {}, {}, {}, {}},
      {31, {T("TX1;")}, {T("RX;")}, {}, {}, {}, {}, {}},
      {32, {T("TX1;")}, {T("RX;")}, {}, {}, {}, {}, {}},
      {33, {"24 01 18 13 50 03"}, {"24 01 18 14 51 03"}, {}, {}, {}, {}, {}},
      {37, {T("TX;")}, {T("RX;")}, {}, {}, {}, {}, {}},
      {38, {T("TX;")}, {T("RX;")}, {T("AT1;")}, {T("AT0;")}, {T("SE1;")}, {}, {T("SE0;")}},
      {39, {T("TX;")}, {T("RX;")}, {T("MD6;")}, {T("MD2;")}, {T("SE1;")}, {}, {T("SE0;")}},
      {40, {T("Q1\r")}, {T("Q0\r")}, {}, {}, {}, {}, {}},
      {41, {T("Q1\r")}, {T("Q0\r")}, {T("O11\n\r")}, {T("O00\n\r")}, {}, {}, {}},
      {42, {"FE FE E0 E0 16 00 01 FD"}, {"FE FE E0 E0 16 00 02 FD"}, {}, {}, {}, {}, {}},
      {43, {"FE FE 04 E0 16 00 01 FD"}, {"FE FE 04 E0 16 00 02 FD"}, {}, {}, {}, {}, {}},
      {44, {"FE FE 2C E0 16 00 01 FD"}, {"FE FE 2C E0 16 00 02 FD"}, {}, {}, {}, {}, {}},
      {45, {T("*T4\r")}, {T("*T0\r")}, {}, {}, {}, {}, {}},
      {46, {T("*T4\r")}, {T("*T0\r")}, {"2A 43 31 41 01 0D"}, {"2A 43 31 41 00 0D"}, {}, {}, {}},
      {47, {T("*TK\r")}, {T("*TU\r")}, {}, {}, {}, {}, {}},
      {48, {T("TX0\r")}, {T("RX\r")}, {}, {}, {}, {}, {}},
      {49, {T("TX1\r")}, {T("RX\r")}, {}, {}, {T("MD6\r")}, {}, {T("MD2\r")}},
      {50, {T("TX1\r")}, {T("RX\r")}, {T("MD6\r")}, {T("MD2\r")}, {}, {}, {}},
      {53, {T("X1\n\r")}, {T("X0\n\r")}, {}, {}, {}, {}, {}},
      {54, {T("PT1\r")}, {T("PT0\r")}, {}, {}, {T("PTZ1\r")}, {T("PTT3600\r")}, {}},
      {55, {T("PT1\r")}, {T("PT0\r")}, {T("MOSUD\r")}, {T("MOSUU\r")}, {T("PTZ1\r")}, {T("PTT3600\r")}, {}},
      {56, {T("PT1\r")}, {T("PT0\r")}, {}, {}, {T("PTZ1\r")}, {}, {}},
      {57, {T("ZZTX1;")}, {T("ZZTX0;")}, {T("ZZSW0;")}, {T("ZZSW1;")}, {}, {}, {}},
      {58, {T("TX1;")}, {T("TX0;")}, {}, {}, {}, {}, {}},
      {59, {T("TX1;")}, {T("TX0;")}, {T("MD0C;")}, {T("MD02;")}, {}, {}, {}},
      {60, {"FE FE 8A E0 1C 00 01 FD"}, {"FE FE 8A E0 1C 00 00 FD"}, {"FE FE 8A E0 1A 36 00 21 FD"}, {}, {}, {}, {}},
      {61, {"FE FE 8A E0 1A 37 00 02 FD"}, {"FE FE 8A E0 1A 37 00 00 FD"}, {"FE FE 8A E0 1A 36 00 19 FD"}, {}, {}, {},
       {}},
      {62, {"FE FE 8A E0 1A 37 00 02 FD"}, {"FE FE 8A E0 1A 37 00 00 FD"}, {"FE FE 8A E0 1A 36 00 21 FD"}, {}, {}, {},
       {}},
      {63, {"FE FE 8A E0 1A 37 00 02 FD"}, {"FE FE 8A E0 1A 37 00 00 FD"}, {"FE FE 8A E0 1A 36 00 23 FD"}, {}, {}, {},
       {}},
      // The VEL-RADIO macros of the fixture each send their own name (see below).
      {64, {T("PTTON")}, {T("PTTOFF")}, {T("DATAON")}, {T("DATAOFF")}, {T("ENABLE")}, {T("PRECONF")},
       {T("DEINIT"), T("DISABLE")}},
      {65, {T("PTTON")}, {T("PTTOFF")}, {T("DATAON")}, {T("DATAOFF")}, {T("ENABLE")}, {T("PRECONF")},
       {T("DEINIT"), T("DISABLE")}},
  };
  return table;
}

// Supplies the macro files for models 64 and 65. Each macro sends a word of its own, so a wrong
// file or a wrong order shows up in the bytes.
class RadioCommandTable : public test::RadioFixture {
 protected:
  RadioCommandTable() {
    dir.writeFile("VEL-RADIO/VEL_RADIO_PTT_ON.MAC", "RADCMD PTTON\n");
    // The comment line and the line end must not reach the radio: the table expects the bare word
    // PTTOFF. The data-on file ends in CR LF to check the same for that line end.
    dir.writeFile("VEL-RADIO/VEL_RADIO_PTT_OFF.MAC", "# unkey\nRADCMD PTTOFF\n");
    dir.writeFile("VEL-RADIO/VEL_RADIO_DATA_ON.MAC", "RADCMD DATAON\r\n");
    dir.writeFile("VEL-RADIO/VEL_RADIO_DATA_OFF.MAC", "RADCMD DATAOFF\n");
    dir.writeFile("VEL-RADIO/VEL_RADIO_ENABLE_REMOTE.MAC", "RADCMD ENABLE\n");
    dir.writeFile("VEL-RADIO/VEL_RADIO_PRECONFIGURATION.MAC", "RADCMD PRECONF\n");
    // De-initialising runs this macro and then the disable-remote one, so the table expects DEINIT
    // and DISABLE as two writes.
    dir.writeFile("VEL-RADIO/VEL_RADIO_DEINITIALIZE.MAC", "RADCMD DEINIT\n");
    dir.writeFile("VEL-RADIO/VEL_RADIO_DISABLE_REMOTE.MAC", "RADCMD DISABLE\n");
  }
};

// Flattens the writes into the form that hexBytes gives for the whole stream, because the far end
// cannot see where one write stopped. The space goes only between non-empty parts: "0D" and "0A"
// give "0D 0A", and an empty list gives an empty string.
std::string joined(const W& writes) {
  std::string all;
  for (const auto& w : writes) all += (all.empty() || w.empty() ? "" : " ") + w;
  return all;
}

// One port and one radio control serve all the models, with only the setting changed between them,
// so a model that left bytes behind would upset the next check.
TEST_F(RadioCommandTable, EveryModelSendsItsExactBytes) {
  std::map<int, const Row*> byCode;
  for (const Row& row : rows()) byCode[row.code] = &row;
  // Stands in for codes without a row, such as 0, 7 or 51; all its lists are empty.
  const Row none{};

  ports->OpenCatPort();
  ASSERT_TRUE(ports->isCatPortOpen());
  // Empties both sides, the far end and the recorded writes, so that anything sent while opening
  // is not charged to the first model.
  catPty.drain(20, 10);
  takeCatWrites();

  for (int code = 0; code <= 70; ++code) {
    // Both branches are lvalues of the same type, so this binds to the row itself and makes no
    // copy. The steps below hold references into it.
    const Row& row = byCode.count(code) ? *byCode[code] : none;
    settings.radioModel = code;
    struct Step {
      const char* name;
      // A pointer to a member function lets one loop run all seven operations and keep each one's
      // name, bytes and pauses together.
      void (RadioControl::*run)();
      const W& expected;
      // The expected sleeps in order; an empty list means that the operation must not pause at
      // all. Only model 57's data off, with 500, and the de-initialisation of models 64 and 65,
      // with 200, expect one.
      std::vector<int> pauses;
    };
    const Step steps[] = {
        {"PTT on", &RadioControl::RadioPttOn, row.pttOn, {}},
        {"PTT off", &RadioControl::RadioPttOff, row.pttOff, {}},
        {"data on", &RadioControl::RadioDataOn, row.dataOn, {}},
        {"data off", &RadioControl::RadioDataOff, row.dataOff, code == 57 ? std::vector<int>{500} : std::vector<int>{}},
        {"enable remote", &RadioControl::RadioEnableRemote, row.enable, {}},
        {"pre-configuration", &RadioControl::RadioPreconfigure, row.preconfigure, {}},
        {"de-initialisation", &RadioControl::RadioDeinitialize, row.deinitialize,
         code == 64 || code == 65 ? std::vector<int>{200} : std::vector<int>{}},
    };
    for (const Step& step : steps) {
      // The list of sleeps grows across calls, so it is cleared to hold this step's alone.
      sleeps.clear();
      (radio.get()->*step.run)();
      // Compares write by write, so it also catches two commands merged into one. Model 19's data
      // on must be two writes; the next check sees them as a single run of bytes.
      EXPECT_EQ(takeCatWrites(), step.expected) << "model " << code << ", " << step.name;
      const std::string arrived = catPty.drain(step.expected.empty() ? 5 : 200, 10);
      // Reading the far end also removes the bytes, which leaves the line empty for the next step.
      EXPECT_EQ(hexBytes(arrived), joined(step.expected)) << "model " << code << ", " << step.name << " at the far end";
      EXPECT_EQ(sleeps, step.pauses) << "model " << code << ", " << step.name;
    }
  }
  // Checked once after all the models: neither an unknown code nor an operation with nothing to
  // send may raise a message box.
  EXPECT_TRUE(console.boxes().empty());
}

TEST_F(RadioCommandTable, NothingIsSentWhileTheCatPortIsClosed) {
  // Model 13 has a PTT command in the table, so the silence here can come only from the port,
  // which this test does not open.
  settings.radioModel = 13;
  radio->RadioPttOn();
  // Sends directly as well, without a model's table entry in between, to show that the closed port
  // also stops raw commands.
  radio->SendCatCommand("x");
  EXPECT_TRUE(takeCatWrites().empty());
  EXPECT_EQ(catPty.drain(20, 10), "");
  // A closed port is passed over quietly; the operator is not told through a message box.
  EXPECT_TRUE(console.boxes().empty());
}

}  // namespace
}  // namespace rqvel

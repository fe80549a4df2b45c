// The MMI's raw CAT commands read back into frequency and mode requests for a Hamlib radio.
#include <gtest/gtest.h>

#include "radio/cat_to_rig.h"

namespace rqvel {
namespace {

// VFO 0 stands for a command that names no VFO, as in the CI-V and five-byte cases; the FA and FB
// cases pass 'A' or 'B'.
RigRequest freq(double hz, char vfo = 0) { return {RigRequest::Frequency, vfo, hz, {}}; }
RigRequest mode(const char* name) { return {RigRequest::Mode, 0, 0.0, name}; }

// Built from a counted list because the frames contain 0x00 bytes, at which a string made from a
// plain literal would end.
std::string bytes(std::initializer_list<unsigned char> list) { return std::string(list.begin(), list.end()); }

// The CI-V digits are packed two to a byte, lowest pair first: 00 50 07 14 00 reads backwards as
// 00 14 07 50 00, which is 14075000 Hz. The five-byte form runs the other way and counts in 10 Hz:
// 01 40 70 00 is 1407000 units, so 14070000 Hz, and its last byte 01 is the command.
TEST(CatToRig, FrequencyAndModeCommandsOfEachDialect) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<RigRequest> requests;
    // Text is expected back without its terminator, a binary frame as spaced hex pairs.
    std::vector<std::string> unmapped;
  };
  const Case cases[] = {
      {"Kenwood VFO A, 11 digits", "FA00014070000;", {freq(14070000, 'A')}, {}},
      {"Yaesu VFO B, 8 digits", "FB07040000;", {freq(7040000, 'B')}, {}},
      {"line end after the command", "FA00003573000;\r", {freq(3573000, 'A')}, {}},
      {"Kenwood modes", "MD2;MD1;MD6;MD9;", {mode("USB"), mode("LSB"), mode("RTTY"), mode("RTTYR")}, {}},
      {"Yaesu data modes", "MD0C;MD08;MD0A;", {mode("PKTUSB"), mode("PKTLSB"), mode("PKTFM")}, {}},
      {"a mode and a command of no meaning", "MD6;DT0;", {mode("RTTY")}, {"DT0"}},
      {"a query sets nothing", "FA;", {}, {"FA"}},
      {"too many digits", "FA123456789012;", {}, {"FA123456789012"}},
      {"Kenwood has no mode 8", "MD8;", {}, {"MD8"}},
      {"CI-V frequency, least significant first", bytes({0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x50, 0x07, 0x14, 0x00, 0xFD}),
       {freq(14075000)}, {}},
      {"CI-V transceive frequency", bytes({0xFE, 0xFE, 0x00, 0xE0, 0x00, 0x34, 0x12, 0x00, 0x07, 0x00, 0xFD}),
       {freq(7001234)}, {}},
      {"CI-V mode with filter, then mode alone",
       bytes({0xFE, 0xFE, 0x76, 0xE0, 0x06, 0x01, 0x02, 0xFD, 0xFE, 0xFE, 0x76, 0xE0, 0x06, 0x03, 0xFD}),
       {mode("USB"), mode("CW")}, {}},
      {"CI-V PTT is no frequency or mode", bytes({0xFE, 0xFE, 0x00, 0xE0, 0x1C, 0x00, 0x01, 0xFD}), {},
       {"FE FE 00 E0 1C 00 01 FD"}},
      {"CI-V frequency with a digit out of range", bytes({0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x0A, 0x50, 0x07, 0x14, 0x00, 0xFD}),
       {}, {"FE FE 94 E0 05 0A 50 07 14 00 FD"}},
      {"CI-V frame cut short", bytes({0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00}), {}, {"FE FE 94 E0 05 00"}},
      {"five-byte frequency, 10 Hz units", bytes({0x01, 0x40, 0x70, 0x00, 0x01}), {freq(14070000)}, {}},
      {"five-byte mode", bytes({0x0A, 0x00, 0x00, 0x00, 0x07}), {mode("PKTUSB")}, {}},
      {"five-byte PTT is not mapped", bytes({0x00, 0x00, 0x00, 0x00, 0x08}), {}, {"00 00 00 00 08"}},
      {"text of no meaning", "XP1\r", {}, {"XP1"}},
  };
  // Both lists are compared in full, so a command may neither vanish nor be counted twice.
  // "MD6;DT0;" must give one request and one unmapped entry: an unknown command does not spoil its
  // neighbour.
  for (const Case& c : cases) {
    const CatTranslation t = translateCatCommand(c.bytes);
    EXPECT_EQ(t.requests, c.requests) << c.name;
    EXPECT_EQ(t.unmapped, c.unmapped) << c.name;
  }
}

}  // namespace
}  // namespace rqvel

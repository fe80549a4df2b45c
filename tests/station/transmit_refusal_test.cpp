// When a transmission may start: every PTT method against the state of the path it keys
// through, and the sound devices that play and clock it.
#include <gtest/gtest.h>

#include "radio/radio_models.h"
#include "station/transmit_refusal.h"

namespace rqvel {
namespace {

TransmitConditions allUp() {
  TransmitConditions c;
  c.catPort = 5;
  c.catPortOpen = true;
  c.catDevice = "/dev/ttyUSB0";
  c.hamlibOpen = true;
  c.hamlibCanKey = true;
  c.hamlibDescription = "rigctld 127.0.0.1:4532";
  c.audioMade = true;
  c.soundInputOpen = true;
  c.soundOutputOpen = true;
  return c;
}

TEST(TransmitRefusal, EachPttMethodIsRefusedOnlyWhenItsOwnPathIsDown) {
  struct Case {
    const char* name;
    int pttMethod;
    int radioModel;
    bool catOpen;
    bool hamlibOpen;
    const char* refusal;  // empty: the transmission may start
    bool hamlibCanKey = true;  // when open: its PTT is one Hamlib can work
  };
  const Case cases[] = {
      {"CAT, port open", kPttCatOnly, 5, true, false, ""},
      {"CAT, port closed", kPttCatOnly, 5, false, true, "PTT path down: Radio CAT Port 5 (/dev/ttyUSB0) is not open"},
      {"CAT&RS232, port closed", kPttCatAndRs232, 5, false, true, "PTT path down: Radio CAT Port 5"},
      {"RS232 line, port closed", kPttRs232, 5, false, true, "PTT path down: Radio CAT Port 5"},
      {"RS232 line, port open", kPttRs232, 5, true, false, ""},
      {"CAT to the Hamlib radio, down", kPttCatOnly, kHamlibModelCode, true, false,
       "PTT path down: the Hamlib radio (rigctld 127.0.0.1:4532) is not connected"},
      {"CAT to the Hamlib radio, up, no CAT port", kPttCatOnly, kHamlibModelCode, false, true, ""},
      {"HAMLIB PTT, down", kPttHamlib, 5, true, false, "PTT path down: the Hamlib radio"},
      {"HAMLIB PTT, up", kPttHamlib, 5, false, true, ""},
      {"HAMLIB PTT, up without a PTT Hamlib can work", kPttHamlib, 5, true, true,
       "PTT path down: the Hamlib radio (rigctld 127.0.0.1:4532) has no PTT Hamlib can work", false},
      {"CAT to the Hamlib radio, up without a PTT", kPttCatOnly, kHamlibModelCode, true, true,
       "PTT path down: the Hamlib radio", false},
      {"external keying of the Hamlib radio needs none", kPttExternal, kHamlibModelCode, false, true, "", false},
      {"external keying needs neither", kPttExternal, 5, false, false, ""},
  };
  for (const Case& c : cases) {
    TransmitConditions conditions = allUp();
    conditions.pttMethod = c.pttMethod;
    conditions.radioModel = c.radioModel;
    conditions.catPortOpen = c.catOpen;
    conditions.hamlibOpen = c.hamlibOpen;
    conditions.hamlibCanKey = c.hamlibOpen && c.hamlibCanKey;
    const std::string refusal = transmitRefusal(conditions);
    if (*c.refusal == '\0') EXPECT_EQ(refusal, "") << c.name;
    else EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << c.name << ": " << refusal;
  }
}

// No CAT port set at all (VOX, a loopback station): nothing to be down.
TEST(TransmitRefusal, CatKeyingWithoutACatPortIsNoPathToBeDown) {
  TransmitConditions c = allUp();
  c.pttMethod = kPttCatOnly;
  c.catPort = 0;
  c.catPortOpen = false;
  EXPECT_EQ(transmitRefusal(c), "");
}

TEST(TransmitRefusal, NoSoundToPlayOrClockTheMessageIsRefused) {
  struct Case {
    bool made, input, output;
    const char* refusal;
  };
  for (const Case& c : {Case{false, false, false, "no sound device"}, Case{true, true, false, "no sound output"},
                        Case{true, false, true, "no sound input"}, Case{true, false, false, "no sound output"}}) {
    TransmitConditions conditions = allUp();
    conditions.audioMade = c.made;
    conditions.soundInputOpen = c.input;
    conditions.soundOutputOpen = c.output;
    EXPECT_EQ(transmitRefusal(conditions).rfind(c.refusal, 0), 0u) << transmitRefusal(conditions);
  }
  // The radio comes first: a path down is what the operator must mend before anything else.
  TransmitConditions both = allUp();
  both.pttMethod = kPttCatOnly;
  both.radioModel = 5;
  both.catPortOpen = false;
  both.soundOutputOpen = false;
  EXPECT_EQ(transmitRefusal(both).rfind("PTT path down", 0), 0u);
}

}  // namespace
}  // namespace rqvel

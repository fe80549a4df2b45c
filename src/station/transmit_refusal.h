// Whether a transmission may start now. A message played while nothing keys the radio, or keyed
// while nothing plays it, is lost without a word, so every way into the transmitter (the
// operator's Send, a typed line, a host message, TRANS mode) asks here first.
#pragma once

#include <string>

namespace rqvel {

// What the decision looks at, read from the station at the moment of asking.
struct TransmitConditions {
  int pttMethod = 3;
  int radioModel = 0;
  int catPort = 0;
  bool catPortOpen = false;
  std::string catDevice;  // the device the CAT port number stands for
  bool hamlibOpen = false;
  bool hamlibCanKey = false;      // open, with a PTT Hamlib can work
  std::string hamlibDescription;  // "rigctld 127.0.0.1:4532"; may be empty
  bool audioMade = false;         // the audio backend exists at all
  bool soundInputOpen = false;
  bool soundOutputOpen = false;
};

// Why the radio could not be keyed: the PTT path the settings configure is down. Empty when
// it is up or when none is configured (external keying, VOX, no CAT port set).
std::string pttPathDown(const TransmitConditions& c);

// Why a transmission may not start: the PTT path down, or no sound to play it on. Empty when
// it may start.
std::string transmitRefusal(const TransmitConditions& c);

}  // namespace rqvel

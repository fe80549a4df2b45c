#include "transmit_refusal.h"

#include "radio/radio_models.h"

namespace rqvel {
namespace {

std::string catPortDown(const TransmitConditions& c) {
  if (c.catPort == 0 || c.catPortOpen) return {};
  return "PTT path down: Radio CAT Port " + std::to_string(c.catPort) +
         (c.catDevice.empty() ? "" : " (" + c.catDevice + ")") + " is not open";
}

std::string hamlibDown(const TransmitConditions& c) {
  if (c.hamlibOpen && c.hamlibCanKey) return {};
  const std::string radio =
      "PTT path down: the Hamlib radio" + (c.hamlibDescription.empty() ? "" : " (" + c.hamlibDescription + ")");
  if (c.hamlibOpen) return radio + " has no PTT Hamlib can work";
  return radio + " is not connected";
}

}  // namespace

std::string pttPathDown(const TransmitConditions& c) {
  switch (c.pttMethod) {
    case kPttCatOnly:
    case kPttCatAndRs232:
      // CAT keying goes to the Hamlib radio when that is the model, else to the CAT port.
      if (c.radioModel == kHamlibModelCode) return hamlibDown(c);
      return catPortDown(c);
    case kPttRs232: return catPortDown(c);
    case kPttHamlib: return hamlibDown(c);
    default: return {};
  }
}

std::string transmitRefusal(const TransmitConditions& c) {
  if (std::string down = pttPathDown(c); !down.empty()) return down;
  if (!c.audioMade) return "no sound device: the audio backend could not be made";
  if (!c.soundOutputOpen) return "no sound output: the sound output device is not open";
  // The input's blocks clock the output: without them nothing would be played.
  if (!c.soundInputOpen) return "no sound input: the sound input device is not open, and it clocks the output";
  return {};
}

}  // namespace rqvel

// The radio commands of each model: what goes to the CAT port to key and unkey the
// transmitter, switch data mode, and take or release remote control. A command is a list of
// steps: bytes to send (one write per step), a macro file to run, or a pause.
#pragma once

#include <string>
#include <vector>

namespace rqvel {

enum class RadioAction { PttOn, PttOff, DataOn, DataOff, EnableRemote, Preconfigure, Deinitialize };

struct RadioStep {
  enum Kind { Bytes, Macro, WaitMs };
  Kind kind;
  std::string text;  // the bytes, or the macro file name in "VEL-RADIO/"
  int waitMs = 0;
};

// Empty for models without that command and for codes that name no model.
std::vector<RadioStep> radioSteps(int modelCode, RadioAction action);

// CI-V frame FE FE addr E0 payload FD of Icom radios.
std::string civFrame(unsigned char address, std::initializer_list<unsigned char> payload);

}  // namespace rqvel

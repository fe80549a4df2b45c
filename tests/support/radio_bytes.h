// The bytes a built-in radio model writes to its CAT port for one action, for tests that watch
// the CAT line of a station.
#pragma once

#include <string>

#include "radio/radio_commands.h"

namespace rqvel::test {

inline std::string catBytes(int model, RadioAction action) {
  std::string bytes;
  for (const RadioStep& step : radioSteps(model, action))
    if (step.kind == RadioStep::Bytes) bytes += step.text;
  return bytes;
}

}  // namespace rqvel::test

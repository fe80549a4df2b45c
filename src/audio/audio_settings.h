// The station settings the sound streaming reads, kept apart from the settings record so the
// audio code stands on its own. The console copies them in and reads device ids back.
#pragma once

#include <string>

namespace rqvel {

struct AudioSettings {
  int audioDeviceByNumber = 1;  // 1: choose devices by number, 0: by name
  int inputDeviceId = -1;       // -1: the default device
  int outputDeviceId = -1;
  std::string inputDeviceName;
  std::string outputDeviceName;
  int inputSource = 0;           // 0 "Line In", 1 "Mic In": stored only, no mixer is touched
  double txLevelPercent = 75.0;  // 30..90, scales every transmitted sample
  int duplex = 0;                // 1: the receiver also listens while transmitting
};

}  // namespace rqvel

// Finding a sound device by the name an operator gives: the device of exactly that name, or
// else the only one whose name contains it, ignoring case ("USB Audio CODEC" finds
// "USB Audio CODEC: - (hw:1,0)", whose card number changes from boot to boot).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "audio_device.h"

namespace rqvel {

struct DeviceNameMatch {
  int index = -1;     // the device number; -1 when none or several match
  std::string error;  // why not, with the candidates: for a box, an event line or stderr
};

// `what` names the side in messages ("sound input", "sound output").
DeviceNameMatch matchDeviceName(const std::vector<DeviceEntry>& devices, std::string_view name, std::string_view what);

// The "Default Device" entries of the name lists, and an empty name, stand for the default device.
bool namesDefaultDevice(std::string_view name);

}  // namespace rqvel

// `rqvel config`: the settings record shown and changed by field name, and the Hamlib radio's
// settings (HAMLIB.DAT) as hamlib.NAME.
#pragma once

#include <cstdio>
#include <functional>
#include <vector>

#include "audio/audio_device.h"
#include "station_command_line.h"

namespace rqvel {

struct SoundDeviceLists {
  std::vector<DeviceEntry> inputs, outputs;
};
using SoundDeviceLister = std::function<SoundDeviceLists()>;

// The devices PortAudio offers, for the names a user gives.
SoundDeviceLists portAudioDeviceLists();

// Prints to out, errors to err. Exit status 0, or 2 for an unknown field, a bad value (a sound
// device name that finds no device among those `lister` gives, with the devices there are) or
// a file that cannot be written. Nothing is written unless every change is valid.
int runConfigCommand(const StationCommandLine& line, std::FILE* out, std::FILE* err,
                     const SoundDeviceLister& lister = portAudioDeviceLists);

}  // namespace rqvel

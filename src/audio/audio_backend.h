// The audio backend named on the command line (--audio SPEC):
//   portaudio[:in=NAME,out=NAME]   sound cards (the default): those of the settings, or the
//                                  ones named (see device_names.h); either alone names both
//   loopback[:OPTIONS]             what is played comes back; options, comma separated: the
//                                  channel's (see channel_options.h), fast (as fast as the
//                                  audio thread runs)
//   ether[:NAME][,OPTIONS]         the stations on this machine that name the same ether hear
//                                  each other (see ether_device.h); options: the channel's,
//                                  speed=N (in step, up to N times real time) or fast (in
//                                  step, as fast as the slowest member runs). NAME: "default"
//   file[:OPTIONS]                 WAV files: in=PATH, out=PATH, fast
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "audio_device.h"

namespace rqvel {

// Null with a message in error when the text names no backend or an option is wrong.
std::unique_ptr<AudioDevice> makeAudioDevice(const std::string& spec, std::string& error);

struct SoundDeviceNames {
  std::string input, output;
};
// The devices a "portaudio:..." spec names; none for plain "portaudio" and other backends.
// Names may hold commas ("(hw:1,0)"): only ",in=" and ",out=" start another option.
std::optional<SoundDeviceNames> portAudioDeviceNames(const std::string& spec, std::string& error);

}  // namespace rqvel

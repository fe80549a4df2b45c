// The audio backend named on the command line (--audio SPEC):
//   portaudio                      sound cards (the default)
//   loopback[:OPTIONS]             what is played comes back; options, comma separated:
//                                  snr=DB, channel=NAME (an HF channel preset), offset=HZ,
//                                  clock=PPM, seed=N, fast (as fast as the audio thread runs)
//   file[:OPTIONS]                 WAV files: in=PATH, out=PATH, fast
#pragma once

#include <memory>
#include <string>

#include "audio_device.h"

namespace rqvel {

// Null with a message in error when the text names no backend or an option is wrong.
std::unique_ptr<AudioDevice> makeAudioDevice(const std::string& spec, std::string& error);

}  // namespace rqvel

// The HF channel a loopback or an ether listener hears through, chosen by the backend's options
// (comma separated after the backend's name):
//   channel=NAME   a preset of the channel simulator (awgn, good, moderate, poor, ...)
//   snr=DB         white noise this far below the signal, in 3 kHz
//   offset=HZ      carrier frequency offset (foff=HZ is the same)
//   clock=PPM      the sending sample clock this much fast
//   delay=MS       the second path this much behind the first (two paths; fixed gains unless
//                  the channel preset fades)
//   seed=N         the noise and fading seed
#pragma once

#include <map>
#include <optional>
#include <string>

#include "channel/hf_channel.h"

namespace rqvel {

using BackendOptions = std::map<std::string, std::string>;

// "a=1,b,c=x" -> {a:1, b:"", c:x}
BackendOptions parseBackendOptions(const std::string& text);

// Takes the channel options out of `options`, leaving the others for the backend; `config` is
// left empty when there are none. False with the reason in error (`backend` names the backend
// in it) when one is wrong.
bool takeChannelOptions(BackendOptions& options, const std::string& backend,
                        std::optional<channel::HfChannelConfig>& config, std::string& error);

}  // namespace rqvel

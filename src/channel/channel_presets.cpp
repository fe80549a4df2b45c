/*
 * Keeps a fixed table of channel parameters and finds entries by exact, case-sensitive name.
 */
#include "channel/channel_presets.h"

#include <array>

namespace rqvel::channel {
namespace {

constexpr std::array<ChannelPreset, 7> kPresets = {{
    {"awgn", 1, 0.0, 0.0},
    {"good", 2, 0.5, 0.1},
    {"moderate", 2, 1.0, 0.5},
    {"poor", 2, 2.0, 1.0},
    {"flutter", 2, 0.5, 10.0},
    {"extreme", 2, 2.0, 5.0},
    {"5ms5hz", 2, 5.0, 5.0},
}};

}  // namespace

// The span refers to static storage, so callers may keep it for the program's lifetime.
std::span<const ChannelPreset> channelPresets() { return kPresets; }

std::optional<ChannelPreset> findChannelPreset(std::string_view name) {
  for (const ChannelPreset& p : kPresets)
    if (p.name == name) return p;
  return std::nullopt;
}

}  // namespace rqvel::channel

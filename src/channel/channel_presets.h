// The named channels: `awgn` (one path that does not fade) and the two-path Rayleigh channels.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace rqvel::channel {

struct ChannelPreset {
  std::string_view name;
  int paths;        // 1 or 2
  double delayMs;   // differential delay of the second path
  double spreadHz;  // Doppler spread (2 sigma) of each path
};

// All presets: awgn first, then the fading channels.
std::span<const ChannelPreset> channelPresets();
std::optional<ChannelPreset> findChannelPreset(std::string_view name);

}  // namespace rqvel::channel

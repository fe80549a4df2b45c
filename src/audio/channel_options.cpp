#include "channel_options.h"

#include <cstdlib>

#include "sample_convert.h"

namespace rqvel {

namespace {

bool toNumber(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0';
}

bool isChannelOption(const std::string& key) {
  return key == "channel" || key == "snr" || key == "offset" || key == "foff" || key == "clock" || key == "delay" ||
         key == "seed";
}

}  // namespace

BackendOptions parseBackendOptions(const std::string& text) {
  BackendOptions options;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const size_t eq = item.find('=');
    if (!item.empty()) options[item.substr(0, eq)] = eq == std::string::npos ? "" : item.substr(eq + 1);
    start = end + 1;
  }
  return options;
}

bool takeChannelOptions(BackendOptions& options, const std::string& backend,
                        std::optional<channel::HfChannelConfig>& chosen, std::string& error) {
  chosen.reset();
  channel::HfChannelConfig config;
  bool any = false;
  if (auto it = options.find("channel"); it != options.end()) {
    auto preset = channel::presetConfig(it->second, kSoundCardRate);
    if (!preset) {
      error = "unknown channel \"" + it->second + "\"";
      return false;
    }
    config = *preset;
    options.erase(it);
    any = true;
  }
  for (auto it = options.begin(); it != options.end();) {
    const std::string& key = it->first;
    if (!isChannelOption(key)) {
      ++it;
      continue;
    }
    double v = 0.0;
    if (!toNumber(it->second, v)) {
      error = backend + " option \"" + key + "\" needs a number";
      return false;
    }
    if (key == "snr") config.snrDb = v;
    else if (key == "offset" || key == "foff") config.carrierOffsetHz = v;
    else if (key == "clock") config.clockOffsetPpm = v;
    else if (key == "seed") config.seed = static_cast<uint64_t>(v);
    else {
      config.paths = 2;
      config.delayMs = v;
    }
    it = options.erase(it);
    any = true;
  }
  if (!any) return true;
  config.sampleRate = kSoundCardRate;
  if (const std::string problem = channel::configError(config); !problem.empty()) {
    error = problem;
    return false;
  }
  chosen = config;
  return true;
}

}  // namespace rqvel

#include "audio_backend.h"

#include <cstdlib>
#include <vector>

#include "channel_options.h"
#include "ether_device.h"
#include "file_audio_device.h"
#include "hf_loopback_channel.h"
#include "loopback_device.h"
#include "portaudio_device.h"
#include "sample_convert.h"

namespace rqvel {

namespace {

std::unique_ptr<AudioDevice> makeLoopback(BackendOptions options, std::string& error) {
  const Pacing pacing = options.erase("fast") ? Pacing::AsFastAsPossible : Pacing::RealTime;
  std::optional<channel::HfChannelConfig> config;
  if (!takeChannelOptions(options, "loopback", config, error)) return nullptr;
  if (!options.empty()) {
    error = "unknown loopback option \"" + options.begin()->first + "\"";
    return nullptr;
  }
  if (!config) return std::make_unique<LoopbackDevice>(pacing);
  return std::make_unique<LoopbackDevice>(pacing, std::make_unique<HfLoopbackChannel>(*config));
}

// "ether[:NAME][,OPTIONS]": a first item without '=' names the ether.
std::unique_ptr<AudioDevice> makeEther(const std::string& text, std::string& error) {
  EtherSpec spec;
  const std::string first = text.substr(0, text.find(','));
  std::string rest = text;
  if (!first.empty() && first.find('=') == std::string::npos) {
    spec.name = first;
    rest = text.substr(first.size());
  }
  if (std::string why = ether::nameError(spec.name); !why.empty()) {
    error = why;
    return nullptr;
  }
  BackendOptions options = parseBackendOptions(rest);
  const bool fast = options.erase("fast") > 0;
  if (auto it = options.find("speed"); it != options.end()) {
    char* end = nullptr;
    spec.speed = std::strtod(it->second.c_str(), &end);
    if (it->second.empty() || *end != '\0' || !(spec.speed >= 1.0 && spec.speed <= 10000.0) || fast) {
      error = fast ? "ether: fast or speed=N, not both" : "ether option \"speed\" is how many times real time, 1 or more";
      return nullptr;
    }
    options.erase(it);
  } else if (fast) {
    spec.speed = ether::kUnlimited;
  }
  if (!takeChannelOptions(options, "ether", spec.channel, error)) return nullptr;
  if (!options.empty()) {
    error = "unknown ether option \"" + options.begin()->first + "\"";
    return nullptr;
  }
  return std::make_unique<EtherDevice>(std::move(spec));
}

std::unique_ptr<AudioDevice> makeFile(BackendOptions options, std::string& error) {
  const Pacing pacing = options.erase("fast") ? Pacing::AsFastAsPossible : Pacing::RealTime;
  std::string in, out;
  for (const auto& [key, value] : options) {
    if (key == "in") in = value;
    else if (key == "out") out = value;
    else {
      error = "unknown file option \"" + key + "\"";
      return nullptr;
    }
  }
  return std::make_unique<FileAudioDevice>(in, out, pacing);
}

}  // namespace

// An empty result has two meanings: with error untouched the spec is not of the "portaudio:" form,
// with error set an item was wrong.
std::optional<SoundDeviceNames> portAudioDeviceNames(const std::string& spec, std::string& error) {
  const std::string prefix = "portaudio:";
  if (spec.rfind(prefix, 0) != 0) return std::nullopt;
  std::vector<std::string> items;
  size_t start = prefix.size();
  // With "<=" a bare "portaudio:" still yields one empty item, which the check below rejects.
  while (start <= spec.size()) {
    size_t end = spec.find(',', start);
    if (end == std::string::npos) end = spec.size();
    std::string item = spec.substr(start, end - start);
    const bool startsOption = item.rfind("in=", 0) == 0 || item.rfind("out=", 0) == 0;
    // A piece that starts no option belongs to the name before it: "in=(hw:1,0),out=X" splits into
    // three pieces, and "0)" is joined back to give "in=(hw:1,0)" and "out=X".
    if (!items.empty() && !startsOption) items.back() += "," + item;
    else items.push_back(std::move(item));
    start = end + 1;
  }
  SoundDeviceNames names;
  for (const std::string& item : items) {
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    if ((key != "in" && key != "out") || value.empty()) {
      error = "portaudio takes in=NAME and out=NAME (the names rqvel --list-devices shows), not \"" + item + "\"";
      return std::nullopt;
    }
    (key == "in" ? names.input : names.output) = value;
  }
  if (names.input.empty()) names.input = names.output;
  if (names.output.empty()) names.output = names.input;
  return names;
}

std::unique_ptr<AudioDevice> makeAudioDevice(const std::string& spec, std::string& error) {
  const size_t colon = spec.find(':');
  const std::string kind = spec.substr(0, colon);
  const auto options = parseBackendOptions(colon == std::string::npos ? "" : spec.substr(colon + 1));
  if (kind == "portaudio") {
    if (colon != std::string::npos && !portAudioDeviceNames(spec, error)) return nullptr;
    return std::make_unique<PortAudioDevice>();
  }
  if (kind == "loopback") return makeLoopback(options, error);
  if (kind == "file") return makeFile(options, error);
  if (kind == "ether") return makeEther(colon == std::string::npos ? "" : spec.substr(colon + 1), error);
  error = "unknown audio backend \"" + spec + "\" (portaudio, loopback[:options], ether[:NAME,options] or file[:options])";
  return nullptr;
}

}  // namespace rqvel

/*
 * Turns the text of an audio spec into a device object. The part before the first colon picks the
 * backend, and the rest is split into a key/value map that the loopback and file builders check
 * and use up; a key they do not know is an error, not ignored. PortAudio specs have their own
 * splitter, because device names may hold commas. Failures come back as a null result with a
 * message in the caller's error string.
 */
#include "audio_backend.h"

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <vector>

#include "channel/hf_channel.h"
#include "file_audio_device.h"
#include "hf_loopback_channel.h"
#include "loopback_device.h"
#include "portaudio_device.h"
#include "sample_convert.h"

namespace rqvel {

namespace {

// "a=1,b,c=x" -> {a:1, b:"", c:x}
std::map<std::string, std::string> parseOptions(const std::string& text) {
  // Only the first "=" of an item splits it, so a value may hold more of them. Empty items are
  // skipped, and of a repeated key the last value stays.
  std::map<std::string, std::string> options;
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

// The whole text must be a number: "12dB" stops at "d" and fails, and so does an empty text.
bool toNumber(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0';
}

// The map is taken by value so that "fast" and "channel" can be erased once handled; whatever is
// left must then have a numeric value.
std::unique_ptr<AudioDevice> makeLoopback(std::map<std::string, std::string> options, std::string& error) {
  const Pacing pacing = options.erase("fast") ? Pacing::AsFastAsPossible : Pacing::RealTime;
  if (options.empty()) return std::make_unique<LoopbackDevice>(pacing);

  channel::HfChannelConfig config;
  // The preset replaces the whole config, so it must come before the single values. With
  // "snr=10,channel=NAME" the 10 still wins, whatever the order in the spec.
  if (auto it = options.find("channel"); it != options.end()) {
    auto preset = channel::presetConfig(it->second, kSoundCardRate);
    if (!preset) {
      error = "unknown channel \"" + it->second + "\"";
      return nullptr;
    }
    config = *preset;
    options.erase(it);
  }
  for (const auto& [key, text] : options) {
    double v = 0.0;
    if (!toNumber(text, v)) {
      error = "loopback option \"" + key + "\" needs a number";
      return nullptr;
    }
    if (key == "snr") config.snrDb = v;
    else if (key == "offset") config.carrierOffsetHz = v;
    else if (key == "clock") config.clockOffsetPpm = v;
    else if (key == "seed") config.seed = static_cast<uint64_t>(v);
    else {
      error = "unknown loopback option \"" + key + "\"";
      return nullptr;
    }
  }
  // Set for configs without a preset too, and before the check, which then sees the final mix of
  // preset and single values.
  config.sampleRate = kSoundCardRate;
  if (const std::string problem = channel::configError(config); !problem.empty()) {
    error = problem;
    return nullptr;
  }
  return std::make_unique<LoopbackDevice>(pacing, std::make_unique<HfLoopbackChannel>(config));
}

std::unique_ptr<AudioDevice> makeFile(std::map<std::string, std::string> options, std::string& error) {
  const Pacing pacing = options.erase("fast") ? Pacing::AsFastAsPossible : Pacing::RealTime;
  std::string in, out;
  // Either path may stay empty; that is no error here.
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
  const auto options = parseOptions(colon == std::string::npos ? "" : spec.substr(colon + 1));
  if (kind == "portaudio") {
    // The names are only checked here, so that a wrong spec fails early; the device object is made
    // without them.
    if (colon != std::string::npos && !portAudioDeviceNames(spec, error)) return nullptr;
    return std::make_unique<PortAudioDevice>();
  }
  if (kind == "loopback") return makeLoopback(options, error);
  if (kind == "file") return makeFile(options, error);
  error = "unknown audio backend \"" + spec + "\" (portaudio, loopback[:options] or file[:options])";
  return nullptr;
}

}  // namespace rqvel

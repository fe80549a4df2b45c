#include "sound_device_setup.h"

#include "device_names.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audio_backend.h"

namespace rqvel {

SoundDeviceSetup::SoundDeviceSetup(AudioSettings& settings, std::vector<DeviceEntry> inputs, std::vector<DeviceEntry> outputs)
    : settings_(settings), inputs_(std::move(inputs)), outputs_(std::move(outputs)) {
  initialise();
}

std::string SoundDeviceSetup::defaultItem() const { return byNumberChecked() ? " Default Device" : "Default Device"; }

void SoundDeviceSetup::build(DeviceList& list, const std::vector<DeviceEntry>& devices, int storedId,
                             const std::string& storedName) const {
  list = {};
  if (byNumberChecked()) {
    for (const DeviceEntry& d : devices) {
      // The cap holds in number mode only, and the default item comes after it, so the list can
      // reach 51 items while numbers stops at 50.
      if (static_cast<int>(list.items.size()) == kMaxListedDevices) break;
      list.items.push_back(" " + d.name);
      list.numbers.push_back(d.index);
    }
    list.items.push_back(defaultItem());
    if (storedId == AudioDevice::kDefaultDevice) {
      list.selection = static_cast<int>(list.items.size()) - 1;
    } else {
      // With devices numbered 2 and 5, a stored 5 selects item 1. A stored number that is not
      // listed leaves the selection at -1.
      for (size_t k = 0; k < list.numbers.size(); ++k)
        if (list.numbers[k] == storedId) list.selection = static_cast<int>(k);
    }
    return;
  }
  for (const DeviceEntry& d : devices) list.items.push_back(d.name);
  list.items.push_back(defaultItem());
  // The device the station will open for the stored name (a part of a name finds it too).
  list.selection = static_cast<int>(list.items.size()) - 1;
  const int chosen = namesDefaultDevice(storedName) ? -1 : matchDeviceName(devices, storedName, "").index;
  for (size_t k = 0; k < devices.size(); ++k)
    if (chosen >= 0 && devices[k].index == chosen) list.selection = static_cast<int>(k);
}

void SoundDeviceSetup::initialise() {
  build(input_, inputs_, settings_.inputDeviceId, settings_.inputDeviceName);
  build(output_, outputs_, settings_.outputDeviceId, settings_.outputDeviceName);
}

void SoundDeviceSetup::selectInput(int item) {
  if (item < 0 || item >= static_cast<int>(input_.items.size())) return;
  input_.selection = item;
  // In number mode this text carries the leading space that build() put before it.
  settings_.inputDeviceName = input_.items[item];
}

void SoundDeviceSetup::selectOutput(int item) {
  if (item < 0 || item >= static_cast<int>(output_.items.size())) return;
  output_.selection = item;
  settings_.outputDeviceName = output_.items[item];
}

void SoundDeviceSetup::toggleByNumber() {
  settings_.audioDeviceByNumber = settings_.audioDeviceByNumber != 0 ? 0 : 1;
  initialise();
}

void SoundDeviceSetup::setInputSource(int source) { settings_.inputSource = source == 1 ? 1 : 0; }

std::optional<std::string> SoundDeviceSetup::levelText() const {
  const double rounded = std::round(settings_.txLevelPercent);
  // NaN and infinity are turned away before printing. The limit alone would admit -9999999, which
  // takes 8 characters, so the printed length is tested as well.
  if (!std::isfinite(rounded) || std::fabs(rounded) > 9999999.0) return std::nullopt;
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%.0f", rounded);
  if (n < 0 || n > 7) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> SoundDeviceSetup::commitLevelText(const std::string& text) {
  const double value = std::strtod(text.c_str(), nullptr);
  if (!(value >= kMinLevel && value <= kMaxLevel)) return levelText();
  settings_.txLevelPercent = value;
  // What was stored, not what was typed: "50abc" and "050" are read as 50 and shown so.
  char stored[32];
  std::snprintf(stored, sizeof stored, "%.6g", value);
  return std::string(stored);
}

void SoundDeviceSetup::accept() {
  if (!byNumberChecked()) return;
  auto idOf = [](const DeviceList& list, int& id) {
    if (list.selection < 0) return;
    // The default item has no entry in numbers: with three devices it is item 3, past the end, and
    // yields kDefaultDevice. Without a selection the stored number stays.
    id = list.selection < static_cast<int>(list.numbers.size()) ? list.numbers[list.selection] : AudioDevice::kDefaultDevice;
  };
  idOf(input_, settings_.inputDeviceId);
  idOf(output_, settings_.outputDeviceId);
}

bool SoundDeviceSetup::chooseAudioSpec(const std::string& spec, std::string& error) {
  // This device serves only to list what the backend offers and is released on return. Members
  // change only after it exists.
  std::unique_ptr<AudioDevice> device = makeAudioDevice(spec, error);
  if (!device) return false;
  inputs_ = device->inputDevices();
  outputs_ = device->outputDevices();
  audioSpec_ = spec;
  initialise();
  return true;
}

}  // namespace rqvel

/*
 * Resolves an operator's device name to a device number. An exact match wins at once; otherwise
 * the entries containing the name are collected, and only a single hit is accepted. Every other
 * outcome gives -1 and a message listing the candidates, if there are any.
 */
#include "device_names.h"

#include <algorithm>
#include <cctype>

namespace rqvel {
namespace {

bool containsIgnoringCase(std::string_view text, std::string_view part) {
  const auto equal = [](char a, char b) {
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII letters,
    // hence the casts.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  return std::search(text.begin(), text.end(), part.begin(), part.end(), equal) != text.end();
}

std::string quotedList(const std::vector<const DeviceEntry*>& devices) {
  std::string list;
  for (const DeviceEntry* d : devices) list += (list.empty() ? "\"" : ", \"") + d->name + "\"";
  return list;
}

}  // namespace

bool namesDefaultDevice(std::string_view name) {
  return name.empty() || name == "Default Device" || name == " Default Device";
}

DeviceNameMatch matchDeviceName(const std::vector<DeviceEntry>& devices, std::string_view name, std::string_view what) {
  // Exact names go first so that a device whose name is also part of a longer one can still be
  // chosen.
  for (const DeviceEntry& d : devices)
    if (d.name == name) return {d.index, {}};
  std::vector<const DeviceEntry*> found, all;
  for (const DeviceEntry& d : devices) {
    all.push_back(&d);
    if (!name.empty() && containsIgnoringCase(d.name, name)) found.push_back(&d);
  }
  if (found.size() == 1) return {found.front()->index, {}};
  const std::string named = std::string(what) + " \"" + std::string(name) + "\"";
  if (found.size() > 1) return {-1, named + " matches several devices: " + quotedList(found) + "; give more of the name"};
  if (all.empty()) return {-1, named + " matches no device: PortAudio finds no " + std::string(what) + " that takes 48000 samples/s mono 16-bit"};
  return {-1, named + " matches no device; the devices are " + quotedList(all)};
}

}  // namespace rqvel

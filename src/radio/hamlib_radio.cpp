/*
 * Holds the station's open Hamlib rig and turns its failures into event lines. open reads the
 * settings and stores the rig; setPtt, sendCat and crashRelease each take their own shared pointer
 * to it through rig(), so the mutex guards the pointer alone and is not held during a radio call.
 */
#include "hamlib_radio.h"

namespace rqvel {

HamlibRadio::HamlibRadio(std::filesystem::path stationDir, StationConsole& console)
    : stationDir_(std::move(stationDir)), console_(console) {}

void HamlibRadio::eventLine(const std::string& text) { console_.appendEventLine("Hamlib: " + text + "\r\n"); }

bool HamlibRadio::open() {
  if (isOpen()) return true;
  HamlibSettings settings;
  std::string error;
  // A failed load has filled in error itself; after this step an empty error means the settings
  // can be used.
  if (loadHamlibSettings(stationDir_, settings, error) && !settings.configured())
    error = "no radio configured in " + hamlibSettingsPath(stationDir_).string() +
            " (rqvel config hamlib.model=... hamlib.device=... or hamlib.rigctld=HOST:PORT)";
  std::unique_ptr<HamlibRig> rig = error.empty() ? HamlibRig::open(settings, error) : nullptr;
  if (!rig) {
    // As a port that fails to open: the reason in the event pane, the fact in a box.
    eventLine(error);
    console_.messageBox("Hamlib Radio Failed to Open", "Hamlib", MessageBoxKind::Warning);
    return false;
  }
  eventLine(rig->description() + " open");
  std::lock_guard lock(mutex_);
  rig_ = std::move(rig);
  return true;
}

void HamlibRadio::close() {
  std::shared_ptr<HamlibRig> rig;
  {
    std::lock_guard lock(mutex_);
    // The swap takes the rig out under the lock and drops it after the lock is released. A thread
    // still using its own pointer keeps the radio open until its call is done.
    rig.swap(rig_);
  }
}

bool HamlibRadio::isOpen() const { return rig() != nullptr; }

std::shared_ptr<HamlibRig> HamlibRadio::rig() const {
  std::lock_guard lock(mutex_);
  return rig_;
}

bool HamlibRadio::setPtt(bool on) {
  const auto rig = this->rig();
  if (!rig) return false;
  std::string error;
  if (rig->setPtt(on, error)) return true;
  eventLine(error);
  return false;
}

bool HamlibRadio::sendCat(std::string_view bytes) {
  const auto rig = this->rig();
  if (!rig) return false;
  const CatTranslation translation = translateCatCommand(bytes);
  bool allDone = translation.unmapped.empty();
  // A request that fails does not stop the ones after it; the result is true only when all succeed
  // and nothing was unmapped.
  for (const RigRequest& request : translation.requests) {
    std::string error;
    if (!rig->apply(request, error)) {
      eventLine(error);
      allDone = false;
    }
  }
  for (const std::string& command : translation.unmapped)
    eventLine("\"" + command + "\" is no frequency or mode command, not sent to the radio");
  return allDone;
}

PttRelease HamlibRadio::crashRelease() const {
  const auto rig = this->rig();
  return rig ? rig->crashRelease() : PttRelease{};
}

}  // namespace rqvel

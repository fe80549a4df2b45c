#include "hamlib_radio.h"

namespace rqvel {
namespace {

std::string describe(const HamlibSettings& s) {
  if (!s.rigctld.empty()) return "rigctld " + s.rigctld;
  if (s.model == 0) return {};
  return "Hamlib model " + std::to_string(s.model) + (s.device.empty() ? "" : " on " + s.device);
}

std::string seconds(std::chrono::milliseconds every) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(every).count()) + " s";
}

}  // namespace

HamlibRadio::HamlibRadio(std::filesystem::path stationDir, StationConsole& console)
    : stationDir_(std::move(stationDir)), console_(console) {}

void HamlibRadio::eventLine(const std::string& text) { console_.appendEventLine("Hamlib: " + text + "\r\n"); }

bool HamlibRadio::open() {
  wanted_ = true;
  if (isOpen()) return true;
  return openRig(false);
}

// Quiet: a retry by the caretaker, whose failures the operator has already been told about.
bool HamlibRadio::openRig(bool quiet) {
  HamlibSettings settings;
  std::string error;
  if (loadHamlibSettings(stationDir_, settings, error) && !settings.configured())
    error = "no radio configured in " + hamlibSettingsPath(stationDir_).string() +
            " (rqvel config hamlib.model=... hamlib.device=... or hamlib.rigctld=HOST:PORT)";
  std::unique_ptr<HamlibRig> rig = error.empty() ? HamlibRig::open(settings, error) : nullptr;
  if (!rig) {
    if (quiet) return false;
    // As a port that fails to open: the reason in the event pane, the fact in a box.
    eventLine(error);
    console_.messageBox("Hamlib Radio Failed to Open", "Hamlib", MessageBoxKind::Warning);
    return false;
  }
  // In use before it is said open: whoever reads "open" and sends at once must find it.
  const std::shared_ptr<HamlibRig> opened = std::move(rig);
  downAnnounced_ = false;
  {
    std::lock_guard lock(mutex_);
    rig_ = opened;
  }
  eventLine(opened->description() + " open");
  if (!opened->pttUnavailable().empty())
    eventLine(opened->description() + " cannot be keyed through Hamlib (" + opened->pttUnavailable() +
              "): its frequency and mode are set, keying it through Hamlib is refused");
  return true;
}

void HamlibRadio::close() {
  wanted_ = false;
  downAnnounced_ = false;
  std::shared_ptr<HamlibRig> rig;
  {
    std::lock_guard lock(mutex_);
    rig.swap(rig_);
  }
}

bool HamlibRadio::isOpen() const { return rig() != nullptr; }

bool HamlibRadio::canKey() const {
  const auto open = rig();
  return open && open->pttUnavailable().empty();
}

std::string HamlibRadio::description() const {
  if (const auto open = rig()) return open->description();
  HamlibSettings settings;
  std::string error;
  if (!loadHamlibSettings(stationDir_, settings, error)) return {};
  return describe(settings);
}

std::shared_ptr<HamlibRig> HamlibRadio::rig() const {
  std::lock_guard lock(mutex_);
  return rig_;
}

// Only the radio that failed is dropped: another thread may already have opened a new one.
void HamlibRadio::dropLostLink(const std::shared_ptr<HamlibRig>& rig, const std::string& error) {
  {
    std::lock_guard lock(mutex_);
    if (rig_ != rig) return;
    rig_.reset();
  }
  if (!wanted_) return;
  downAnnounced_ = true;
  // A restarted daemon is usually back at once: the first try does not wait its turn.
  retryNow_ = true;
  eventLine(rig->description() + " lost (" + error + "): trying to reach it again");
}

bool HamlibRadio::due(std::chrono::milliseconds every) {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastLook_ < every) return false;
  lastLook_ = now;
  return true;
}

bool HamlibRadio::watch(std::chrono::milliseconds retryEvery, bool transmitting) {
  if (!wanted_) return false;
  if (!(retryNow_.exchange(false) && !isOpen()) && !due(retryEvery)) return false;
  if (const auto open = rig()) {
    if (transmitting) return false;
    bool keyed = false;
    std::string error;
    if (!open->readPtt(keyed, error) && open->linkLost()) dropLostLink(open, error);
    return false;
  }
  if (!downAnnounced_.exchange(true)) {
    const std::string what = description();
    eventLine((what.empty() ? std::string("the radio") : what) + " not connected: trying again every " +
              seconds(retryEvery));
  }
  return openRig(true);
}

bool HamlibRadio::setPtt(bool on) {
  const auto rig = this->rig();
  if (!rig) return false;
  // Its open said so once; an unkey of a radio Hamlib never keyed is no news.
  if (!rig->pttUnavailable().empty()) return false;
  std::string error;
  if (rig->setPtt(on, error)) return true;
  if (rig->linkLost()) dropLostLink(rig, error);
  else eventLine(error);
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

// HamlibRig: one radio opened through Hamlib, directly (model and device) or through a rig
// daemon (rigctld at HOST:PORT). Calls from several threads (transmissions, the MMI, the
// watchdog, exit) are taken one at a time.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "cat_to_rig.h"
#include "hamlib_settings.h"
#include "ptt_release.h"

struct s_rig;

namespace rqvel {

class HamlibRig {
 public:
  // Opens the radio and unkeys it at once, whatever an earlier program (or an earlier run of
  // the station, killed while keyed) left; a radio marked shared is left as the other programs
  // have it. Null, with Hamlib's reason in `error`, when it cannot be opened. A radio whose PTT
  // Hamlib cannot work (no PTT type: keyed by VOX or an interface of its own) opens for its
  // frequency and mode, marked as one Hamlib cannot key.
  static std::unique_ptr<HamlibRig> open(const HamlibSettings& settings, std::string& error);
  ~HamlibRig();
  HamlibRig(const HamlibRig&) = delete;
  HamlibRig& operator=(const HamlibRig&) = delete;

  bool setPtt(bool on, std::string& error);
  // The PTT state the radio (or the daemon) reports.
  bool readPtt(bool& on, std::string& error);
  // The last command failed the way a dead link fails (no answer, an I/O error, a reply that
  // makes no sense): the connection is gone and has to be made again.
  bool linkLost() const { return linkLost_; }
  bool apply(const RigRequest& request, std::string& error);
  bool readFrequency(double& hz, std::string& error);
  bool readMode(std::string& mode, std::string& error);

  // How a crash handler unkeys this radio: the daemon's socket and its PTT-off command, or the
  // serial port whose DTR or RTS is the PTT line. fd -1 when Hamlib alone can unkey it (CAT
  // commands of its own protocol, a CM108 or GPIO line).
  PttRelease crashRelease() const;
  // "Hamlib Dummy (model 1)", "rigctld 127.0.0.1:4532".
  const std::string& description() const { return description_; }
  // Why Hamlib cannot key this radio ("PTT off: Invalid parameter"); empty when it can (or the
  // radio is shared and its PTT was not tried).
  const std::string& pttUnavailable() const { return pttUnavailable_; }

 private:
  HamlibRig(s_rig* rig, std::string description, bool daemon);
  bool failed(int result, const char* what, std::string& error);

  std::mutex mutex_;
  s_rig* rig_;
  std::string description_;
  bool daemon_;
  std::atomic<bool> linkLost_{false};
  int lastResult_ = 0;  // the last failure's Hamlib code, as a positive number
  std::string pttUnavailable_;
};

}  // namespace rqvel

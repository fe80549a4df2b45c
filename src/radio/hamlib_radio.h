// HamlibRadio: the station's Hamlib radio, described in HAMLIB.DAT. It is opened while the
// radio model is "HAMLIB" or the PTT method is "HAMLIB", keyed and unkeyed by RadioControl, and
// takes the MMI's CAT commands while the model is "HAMLIB" (see cat_to_rig.h). A radio that
// cannot be opened is reported like a serial port that cannot (a box and an event line); a
// failing command during a transmission is an event line, never a box that would hold it up.
// While wanted, a radio that is down (never reached, or its link lost: rigctld restarted, a
// USB radio unplugged) is tried again by the caretaker until it is back.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/station_console.h"
#include "hamlib_rig.h"

namespace rqvel {

class HamlibRadio {
 public:
  HamlibRadio(std::filesystem::path stationDir, StationConsole& console);

  // Reads HAMLIB.DAT and opens the radio it names, unless one is open already. From now until
  // close() the radio is wanted, whether it opened or not.
  bool open();
  void close();
  bool isOpen() const;
  // Open, and its PTT is one Hamlib can work (see HamlibRig::pttUnavailable).
  bool canKey() const;
  bool wanted() const { return wanted_; }
  // What HAMLIB.DAT names ("rigctld 127.0.0.1:4532", "Hamlib model 3073 on /dev/ttyUSB0"),
  // open or not; empty when nothing is configured.
  std::string description() const;

  // The caretaker's look, a few times a second. A wanted radio that is down is opened again
  // every `retryEvery` (quietly; one event line when it goes down, one when it is back); an open
  // one is asked for its PTT state as often, unless a transmission is on, so a lost link is
  // found before a transmission needs it. True when the radio came back.
  bool watch(std::chrono::milliseconds retryEvery, bool transmitting);

  // Failures become event lines; a failure of the link itself closes the radio for the
  // caretaker to bring back. Does nothing while the radio is closed.
  bool setPtt(bool on);
  // The MMI's bytes for the CAT port: the frequency and mode commands among them are carried
  // out, the others reported as not sent. Nothing, silently, while the radio is closed.
  bool sendCat(std::string_view bytes);

  // The crash handler's way to unkey the open radio (fd -1 when there is none).
  PttRelease crashRelease() const;
  std::shared_ptr<HamlibRig> rig() const;

 private:
  bool openRig(bool quiet);
  void eventLine(const std::string& text);
  void dropLostLink(const std::shared_ptr<HamlibRig>& rig, const std::string& error);
  bool due(std::chrono::milliseconds every);

  std::filesystem::path stationDir_;
  StationConsole& console_;
  mutable std::mutex mutex_;
  std::shared_ptr<HamlibRig> rig_;
  std::atomic<bool> wanted_{false};
  // The caretaker has said the radio is down and is trying again.
  std::atomic<bool> downAnnounced_{false};
  std::atomic<bool> retryNow_{false};
  std::chrono::steady_clock::time_point lastLook_{};
};

}  // namespace rqvel

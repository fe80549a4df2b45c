// HamlibRadio: the station's Hamlib radio, described in HAMLIB.DAT. It is opened while the
// radio model is "HAMLIB" or the PTT method is "HAMLIB", keyed and unkeyed by RadioControl, and
// takes the MMI's CAT commands while the model is "HAMLIB" (see cat_to_rig.h). A radio that
// cannot be opened is reported like a serial port that cannot (a box and an event line); a
// failing command during a transmission is an event line, never a box that would hold it up.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "common/station_console.h"
#include "hamlib_rig.h"

namespace rqvel {

class HamlibRadio {
 public:
  HamlibRadio(std::filesystem::path stationDir, StationConsole& console);

  // Reads HAMLIB.DAT and opens the radio it names, unless one is open already.
  bool open();
  void close();
  bool isOpen() const;

  // Failures become event lines. Does nothing while the radio is closed.
  bool setPtt(bool on);
  // The MMI's bytes for the CAT port: the frequency and mode commands among them are carried
  // out, the others reported as not sent. Nothing, silently, while the radio is closed.
  bool sendCat(std::string_view bytes);

  // The crash handler's way to unkey the open radio (fd -1 when there is none).
  PttRelease crashRelease() const;
  std::shared_ptr<HamlibRig> rig() const;

 private:
  void eventLine(const std::string& text);

  std::filesystem::path stationDir_;
  StationConsole& console_;
  mutable std::mutex mutex_;
  std::shared_ptr<HamlibRig> rig_;
};

}  // namespace rqvel

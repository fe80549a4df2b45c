// The two daily traffic logs: outgoing ("owlog/MMDDYYYY.ow", while "Save on Send" is on) and
// received ("dalog/MMDDYYYY.da", while "Save on EOM" is on). Each entry opens the day's file
// for appending, writes and closes it again. Every line ends in CR LF, whether the text
// written ends it in LF or already in CR LF.
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "station_console.h"
#include "station_settings.h"

namespace rqvel {

enum class TrafficLogKind { Outgoing, Received };

using WallClock = std::function<std::time_t()>;

// stationDir/owlog/12152026.ow for an outgoing log on Dec-15-2026 (UTC).
std::filesystem::path trafficLogPath(TrafficLogKind kind, const std::filesystem::path& stationDir, std::time_t when);

// "Dec-15-2026 04:06 Greenwich Mean Time"
std::string logBannerTime(std::time_t when);

class TrafficLog {
 public:
  TrafficLog(TrafficLogKind kind, std::filesystem::path stationDir, const StationSettings& settings,
             StationConsole& console, WallClock clock = {});
  ~TrafficLog();
  TrafficLog(const TrafficLog&) = delete;
  TrafficLog& operator=(const TrafficLog&) = delete;

  // Each step acts only while the log's flag is 1, read at the moment of the call. A file
  // that cannot be opened is reported in a box and the entry is skipped.
  void open();
  void write(std::string_view text);
  void close();
  bool isOpen() const { return file_ != nullptr; }

  // Why the last entry (open to close) did not reach the disk whole: the file could not be
  // opened, a write or the final flush failed (a full disk shows only there). Empty when it
  // was stored.
  const std::string& entryError() const { return entryError_; }
  // The file the last entry went to, or was meant for.
  const std::filesystem::path& entryPath() const { return entryPath_; }
  // No box when the file cannot be opened: the caller reports it.
  void setQuiet(bool quiet) { quiet_ = quiet; }

 private:
  bool flagOn() const;
  void writeRaw(std::string_view text);
  std::time_t now() const;

  TrafficLogKind kind_;
  std::filesystem::path stationDir_;
  const StationSettings& settings_;
  StationConsole& console_;
  WallClock clock_;
  std::FILE* file_ = nullptr;
  // The last byte written to the entry: a CR there already began the line end of an LF.
  char lastWritten_ = '\0';
  bool quiet_ = false;
  std::string entryError_;
  std::filesystem::path entryPath_;
};

// Where a log entry goes when the station folder cannot take it (unwritable, disk full), in
// order of preference: the user's state folder ($XDG_STATE_HOME/rqvel, by default
// ~/.local/state/rqvel), then rqvel-logs in the temporary folder, often on another disk.
std::vector<std::filesystem::path> fallbackLogFolders();

// The ".da LOG" / ".ow LOG" buttons: hand today's log to the text viewer, or say there is
// none. After the viewer started, waits `settle` so it can come up before the focus moves.
void viewTrafficLog(TrafficLogKind kind, const std::filesystem::path& stationDir, StationConsole& console,
                    std::time_t now, std::chrono::milliseconds settle = std::chrono::milliseconds(666));

}  // namespace rqvel

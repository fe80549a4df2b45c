#include "traffic_log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "modem/timestamp.h"

namespace rqvel {
namespace {

constexpr std::string_view kBanner = "============================================================";

struct LogNames {
  const char* folder;
  const char* extension;
  const char* missingText;
  const char* missingCaption;
  const char* noFileText;
  const char* viewCaption;
};

const LogNames& namesOf(TrafficLogKind kind) {
  static const LogNames outgoing{"owlog", ".ow", "ERROR: owlog Subdirectory Missing! ", "Save On Send",
                                 "No .ow log file exists for today", "View .ow Log"};
  static const LogNames received{"dalog", ".da", "ERROR: dalog Subdirectory Missing! ", "Save On EOM",
                                 "No .da log file exists for today", "View .da Log"};
  return kind == TrafficLogKind::Outgoing ? outgoing : received;
}

}  // namespace

std::filesystem::path trafficLogPath(TrafficLogKind kind, const std::filesystem::path& stationDir, std::time_t when) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  char name[32];
  std::snprintf(name, sizeof name, "%02d%02d%04d%s", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
                namesOf(kind).extension);
  return stationDir / namesOf(kind).folder / name;
}

std::string logBannerTime(std::time_t when) {
  std::string stamp = formatTimestamp(when);  // "Dec-15-2026 04:06:01"
  stamp.resize(stamp.size() - 3);             // drop the seconds
  return stamp + " Greenwich Mean Time";
}

TrafficLog::TrafficLog(TrafficLogKind kind, std::filesystem::path stationDir, const StationSettings& settings,
                       StationConsole& console, WallClock clock)
    : kind_(kind), stationDir_(std::move(stationDir)), settings_(settings), console_(console), clock_(std::move(clock)) {}

TrafficLog::~TrafficLog() {
  if (file_) std::fclose(file_);
}

bool TrafficLog::flagOn() const {
  return (kind_ == TrafficLogKind::Outgoing ? settings_.saveOnSend : settings_.saveOnEom) == 1;
}

std::time_t TrafficLog::now() const { return clock_ ? clock_() : std::time(nullptr); }

// The program these logs come from wrote them through a text-mode stream, which stored its
// CR LF pairs as CR CR LF beside the CR LF of a bare LF: a line end is CR LF here, once.
void TrafficLog::writeRaw(std::string_view text) {
  std::string stored;
  stored.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n' && lastWritten_ != '\r') stored += '\r';
    stored += c;
    lastWritten_ = c;
  }
  if (std::fwrite(stored.data(), 1, stored.size(), file_) != stored.size() && entryError_.empty())
    entryError_ = std::strerror(errno);
}

void TrafficLog::open() {
  if (file_ || !flagOn()) return;
  const std::time_t when = now();
  entryPath_ = trafficLogPath(kind_, stationDir_, when);
  entryError_.clear();
  lastWritten_ = '\0';
  file_ = std::fopen(entryPath_.c_str(), "ab");
  if (!file_) {
    entryError_ = std::strerror(errno);
    if (!quiet_)
      console_.messageBox(namesOf(kind_).missingText, namesOf(kind_).missingCaption, MessageBoxKind::Warning);
    return;
  }
  std::string banner = kind_ == TrafficLogKind::Received ? "\n\n" : "";
  banner += kBanner;
  banner += "\nFILE OPENED " + logBannerTime(when) + "\n\n";
  writeRaw(banner);
}

void TrafficLog::write(std::string_view text) {
  if (file_ && flagOn()) writeRaw(text);
}

void TrafficLog::close() {
  if (file_ && flagOn()) {
    std::string banner(kBanner);
    banner += "\nFILE CLOSED " + logBannerTime(now()) + "\n\n";
    banner += kBanner;
    banner += "\n\n";
    writeRaw(banner);
  }
  if (file_) {
    // Buffered bytes meet a full disk only here.
    if (std::fflush(file_) != 0 && entryError_.empty()) entryError_ = std::strerror(errno);
    if (std::fclose(file_) != 0 && entryError_.empty()) entryError_ = std::strerror(errno);
    file_ = nullptr;
  }
}

std::vector<std::filesystem::path> fallbackLogFolders() {
  std::vector<std::filesystem::path> folders;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
    folders.push_back(std::filesystem::path(state) / "rqvel");
  else if (const char* home = std::getenv("HOME"); home && *home == '/')
    folders.push_back(std::filesystem::path(home) / ".local/state/rqvel");
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (!ec) folders.push_back(temp / "rqvel-logs");
  return folders;
}

void viewTrafficLog(TrafficLogKind kind, const std::filesystem::path& stationDir, StationConsole& console,
                    std::time_t now, std::chrono::milliseconds settle) {
  const std::filesystem::path path = trafficLogPath(kind, stationDir, now);
  if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
    std::fclose(probe);
    if (console.openInTextViewer(path)) std::this_thread::sleep_for(settle);
    return;
  }
  console.messageBox(namesOf(kind).noFileText, namesOf(kind).viewCaption, MessageBoxKind::Warning);
}

}  // namespace rqvel

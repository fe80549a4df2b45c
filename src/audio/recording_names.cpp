#include "recording_names.h"

#include <cctype>
#include <cstdio>

namespace rqvel {

namespace {

const char* prefix(RecordingKind kind) { return kind == RecordingKind::Received ? "rx-" : "tx-"; }

bool digits(std::string_view text, size_t at, size_t count, int& value) {
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::string recordingFileName(RecordingKind kind, std::time_t start) {
  std::tm tm{};
  gmtime_r(&start, &tm);
  char name[48];
  if (tm.tm_sec == 0)
    std::snprintf(name, sizeof name, "%s%04d%02d%02dT%02d%02dZ.wav", prefix(kind), tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min);
  else
    std::snprintf(name, sizeof name, "%s%04d%02d%02dT%02d%02d%02dZ.wav", prefix(kind), tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return name;
}

std::optional<RecordingName> parseRecordingName(std::string_view name) {
  RecordingKind kind;
  if (name.substr(0, 3) == "rx-") kind = RecordingKind::Received;
  else if (name.substr(0, 3) == "tx-") kind = RecordingKind::Transmitted;
  else return std::nullopt;
  // rx-YYYYMMDDTHHMM[SS]Z.wav
  if ((name.size() != 21 && name.size() != 23) || name[11] != 'T' || name.substr(name.size() - 5) != "Z.wav")
    return std::nullopt;
  const bool withSeconds = name.size() == 23;
  std::tm tm{};
  int year = 0, month = 0, seconds = 0;
  if (!digits(name, 3, 4, year) || !digits(name, 7, 2, month) || !digits(name, 9, 2, tm.tm_mday) ||
      !digits(name, 12, 2, tm.tm_hour) || !digits(name, 14, 2, tm.tm_min) ||
      (withSeconds && !digits(name, 16, 2, seconds)))
    return std::nullopt;
  if (month < 1 || month > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || seconds > 59)
    return std::nullopt;
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_sec = seconds;
  return RecordingName{kind, timegm(&tm)};
}

}  // namespace rqvel

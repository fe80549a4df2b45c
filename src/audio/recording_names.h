// The names of the recorder's files: "rx-20270103T1400Z.wav" (what was heard) and
// "tx-20270103T1400Z.wav" (what was sent) for files that start on a whole minute of UTC, with
// the seconds ("rx-20270103T133712Z.wav") for those that do not.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace rqvel {

enum class RecordingKind { Received, Transmitted };

std::string recordingFileName(RecordingKind kind, std::time_t start);

struct RecordingName {
  RecordingKind kind;
  std::time_t start;  // UTC
};
// The kind and start of a recorder's file name; nullopt for any other name.
std::optional<RecordingName> parseRecordingName(std::string_view fileName);

}  // namespace rqvel

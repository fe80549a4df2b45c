/*
 * Stores received messages either together in one file or each in a numbered file of its own. One
 * of the two open methods must come first, as it sets split_, which storing and finishing branch
 * on. The single file stays uncommitted until finish; in a directory each message is committed as
 * it is stored.
 */
#include "message_output.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace rqvel {
namespace {

namespace fs = std::filesystem;

// The number of a message file name ("message-007.bin", "message-008-partial.bin"), or 0.
int messageNumber(const std::string& name) {
  constexpr std::string_view kPrefix = "message-";
  if (!name.starts_with(kPrefix)) return 0;
  size_t end = kPrefix.size();
  while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
  const std::string_view rest = std::string_view(name).substr(end);
  const size_t digits = end - kPrefix.size();
  // For "message-007.bin", end is 11 and three digits give 7. At most 8 digits keeps std::stoi
  // within int.
  if (digits == 0 || digits > 8 || (rest != ".bin" && rest != "-partial.bin")) return 0;
  return std::stoi(name.substr(kPrefix.size(), digits));
}

// The highest number among the message files already in dir, or 0.
int highestMessageNumber(const fs::path& dir) {
  int highest = 0;
  std::error_code ec;
  // With ec, a directory that cannot be opened gives an empty loop and 0 instead of an exception.
  for (const auto& entry : fs::directory_iterator(dir, ec))
    highest = std::max(highest, messageNumber(entry.path().filename().string()));
  return highest;
}

}  // namespace

bool MessageOutput::openFile(const std::string& path, std::string& error) {
  split_ = false;
  return file_.open(path, false, error);
}

bool MessageOutput::openDirectory(const std::string& dir, std::string& error) {
  split_ = true;
  dir_ = dir;
  std::error_code ec;
  if (!fs::exists(dir, ec) && !fs::create_directory(dir, ec)) {
    error = "cannot make the directory " + dir + ": " + ec.message();
    return false;
  }
  if (!fs::is_directory(dir, ec)) {
    error = "cannot write into " + dir + ": it is not a directory";
    return false;
  }
  // Gaps are not filled: files 3 and 7 make the next one 8.
  nextNumber_ = highestMessageNumber(dir) + 1;
  return true;
}

bool MessageOutput::store(std::string_view bytes, bool cutShort, std::string& where, std::string& error) {
  where.clear();
  if (!split_) return file_.write(bytes.data(), bytes.size(), error);
  char name[48];
  // The number is used up even if storing fails.
  std::snprintf(name, sizeof name, "message-%03d%s.bin", nextNumber_++, cutShort ? "-partial" : "");
  where = (fs::path(dir_) / name).string();
  OutputFile file;
  return file.open(where, false, error) && file.write(bytes.data(), bytes.size(), error) && file.commit(error);
}

bool MessageOutput::finish(bool anyStored, std::string& error) {
  if (split_) return true;
  if (!anyStored) {
    // Nothing arrived, so the file is dropped instead of committed empty.
    file_.discard();
    return true;
  }
  return file_.commit(error);
}

}  // namespace rqvel

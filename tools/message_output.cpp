#include "message_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <system_error>

namespace rqvel {
namespace {

namespace fs = std::filesystem;

// The highest number among the message files already in dir, or 0.
int highestMessageNumber(const fs::path& dir) {
  static const std::regex kName("message-([0-9]+)(-partial)?\\.bin");
  int highest = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::smatch m;
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, m, kName) && m[1].length() < 9) highest = std::max(highest, std::stoi(m[1].str()));
  }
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
  nextNumber_ = highestMessageNumber(dir) + 1;
  return true;
}

bool MessageOutput::store(std::string_view bytes, bool cutShort, std::string& where, std::string& error) {
  where.clear();
  if (!split_) return file_.write(bytes.data(), bytes.size(), error);
  char name[48];
  std::snprintf(name, sizeof name, "message-%03d%s.bin", nextNumber_++, cutShort ? "-partial" : "");
  where = (fs::path(dir_) / name).string();
  OutputFile file;
  return file.open(where, false, error) && file.write(bytes.data(), bytes.size(), error) && file.commit(error);
}

bool MessageOutput::finish(bool anyStored, std::string& error) {
  if (split_) return true;
  if (!anyStored) {
    file_.discard();
    return true;
  }
  return file_.commit(error);
}

}  // namespace rqvel

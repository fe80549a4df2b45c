// A fresh, empty station folder below the system's temporary directory, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace rqvel::test {

// Owns the folder on disk: it exists exactly as long as the object, so paths taken from it must
// not be used later.
class TempStationDir {
 public:
  TempStationDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rqvel-station-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer with a terminating
    // zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    path_ = mkdtemp(buffer.data());
  }
  ~TempStationDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time.
  TempStationDir(const TempStationDir&) = delete;
  TempStationDir& operator=(const TempStationDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  void writeFile(const std::filesystem::path& relative, const std::string& bytes) const {
    std::filesystem::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string.
  std::string readFile(const std::filesystem::path& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path path_;
};

}  // namespace rqvel::test

// A private runtime directory of its own for a test ($XDG_RUNTIME_DIR pointed at a fresh 0700
// folder while it lives), so the ethers a test makes meet no other test's, and programs the test
// starts find the same one.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rqvel::test {

class PrivateRuntimeDir {
 public:
  PrivateRuntimeDir() {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) previous_ = old;
    std::string pattern = (std::filesystem::temp_directory_path() / "rqvel-runtime-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    path_ = mkdtemp(buffer.data());
    setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~PrivateRuntimeDir() {
    if (previous_) setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PrivateRuntimeDir(const PrivateRuntimeDir&) = delete;
  PrivateRuntimeDir& operator=(const PrivateRuntimeDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> previous_;
};

}  // namespace rqvel::test

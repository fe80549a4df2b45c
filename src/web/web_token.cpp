#include "web_token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rqvel {
namespace {

constexpr std::size_t kSecretBytes = 32;

std::optional<std::string> readToken(const std::filesystem::path& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno != ENOENT) error = path.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || (info.st_mode & 077) != 0) {
    ::close(fd);
    error = path.string() + " may be read by others than its owner: make it private (chmod 600) or remove it";
    return std::nullopt;
  }
  char buffer[256];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  std::string token(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r' || token.back() == ' ')) token.pop_back();
  if (token.size() < 16) {
    error = path.string() + " holds no token: remove it and a new one is made";
    return std::nullopt;
  }
  return token;
}

std::optional<std::string> makeToken(const std::filesystem::path& path, std::string& error) {
  unsigned char secret[kSecretBytes];
  if (::getrandom(secret, sizeof secret, 0) != static_cast<ssize_t>(sizeof secret)) {
    error = std::string("no random bytes for the web token: ") + std::strerror(errno);
    return std::nullopt;
  }
  static const char* const kHex = "0123456789abcdef";
  std::string token;
  for (unsigned char b : secret) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  // Created private, never made readable and then narrowed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return readToken(path, error);  // another process made it first
    error = path.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  const std::string line = token + "\n";
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  if (!written) {
    error = path.string() + ": the token could not be written";
    std::filesystem::remove(path);
    return std::nullopt;
  }
  return token;
}

}  // namespace

std::filesystem::path webTokenPath(const std::filesystem::path& stationDir) { return stationDir / "WEBTOKEN.DAT"; }

std::optional<std::string> loadOrMakeWebToken(const std::filesystem::path& stationDir, std::string& error) {
  const std::filesystem::path path = webTokenPath(stationDir);
  error.clear();
  if (auto token = readToken(path, error)) return token;
  if (!error.empty()) return std::nullopt;
  return makeToken(path, error);
}

bool sameToken(std::string_view given, std::string_view token) {
  if (given.size() != token.size() || token.empty()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ token[i]);
  return difference == 0;
}

}  // namespace rqvel

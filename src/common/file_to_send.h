// Reading a file to transmit (the operator's Send File, dropped files, the host's SEND FILE):
// at most one byte past the limit, and only a regular file, so that a FIFO or a device named
// by mistake (or by a host) cannot hang the thread that reads it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace rqvel {

// The largest file a transmission takes.
inline constexpr std::uintmax_t kLargestFileToSend = 32768;

enum class FileReadResult { Read, NotFound, TooLarge };

// NotFound also covers what cannot be opened and what is not a regular file.
FileReadResult readFileToSend(const std::filesystem::path& path, std::string& bytes);

}  // namespace rqvel

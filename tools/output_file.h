// Where a command writes its result. A regular file, or a new one, is written under a temporary
// name beside it and renamed over it only once complete, so a run that fails or finds nothing
// leaves what was there. "-" is standard output. Devices, pipes and other special files are
// written in place, through a seekable temporary copy when the writer must seek (a WAV header)
// and the target cannot.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace rqvel {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Decides how path is written and checks that it can be. needsSeek: the writer seeks back.
  // False with error set ("cannot write PATH: reason").
  bool open(const std::string& path, bool needsSeek, std::string& error);
  // The descriptor to write to; an in-place target is opened (and truncated) on the first call.
  // -1 with error set.
  int descriptor(std::string& error);
  // Writes all of data; false with error set.
  bool write(const void* data, size_t size, std::string& error);
  // Completes the output: the temporary is renamed over the target or copied to it. False
  // with error set; the target is then left as it was where that is possible.
  bool commit(std::string& error);
  // Drops a temporary; an in-place target keeps whatever already reached it.
  void discard();

  // "standard output" or the path.
  const std::string& name() const { return name_; }

 private:
  enum class Mode { Replace, InPlace, Copy };

  bool openTemporaryBeside(std::string& error);
  bool openAnonymousTemporary(std::string& error);
  // Copy mode: the temporary's contents to the target; 0 or the error.
  int copyToTarget();
  // Closes what this object opened (never standard output); 0 or the first error.
  int closeDescriptors();
  std::string cannotWrite(int err) const;
  std::string writingFailed(int err) const;

  std::string path_, name_, temp_;
  Mode mode_ = Mode::InPlace;
  bool needsSeek_ = false;
  bool standardOutput_ = false;
  mode_t permissions_ = 0644;
  int fd_ = -1;      // where writes go: a temporary or the target itself
  int target_ = -1;  // Copy: the target the temporary is copied to
};

// Whether two paths name the same existing file (after links).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace rqvel

// Where rqvel-modem rx puts the messages it decodes: one after the other in one file (or
// standard output), or each in a file of its own in a directory ("message-001.bin", a message
// cut short "message-002-partial.bin"), numbered on from the files already there so that no
// earlier result is overwritten.
#pragma once

#include <string>
#include <string_view>

#include "output_file.h"

namespace rqvel {

class MessageOutput {
 public:
  // All messages into path ("-": standard output). False with error set.
  bool openFile(const std::string& path, std::string& error);
  // Each message into its own file in dir, which is made if missing. False with error set.
  bool openDirectory(const std::string& dir, std::string& error);

  // Stores one message; where says where it went (empty for the single output). False with
  // error set when it could not be stored.
  bool store(std::string_view bytes, bool cutShort, std::string& where, std::string& error);
  // Completes the single output when anything was stored, and leaves it untouched otherwise.
  bool finish(bool anyStored, std::string& error);

  bool toStandardOutput() const { return !split_ && file_.name() == "standard output"; }

 private:
  bool split_ = false;
  std::string dir_;
  int nextNumber_ = 1;
  OutputFile file_;
};

}  // namespace rqvel

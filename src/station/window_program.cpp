#include "window_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace rqvel {

std::filesystem::path windowProgramFor(const std::filesystem::path& self) {
  return self.parent_path().parent_path() / "libexec" / "rqvel" / "rqvel-window";
}

int runWindowProgram(char** argv) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path window = windowProgramFor(self);
  if (ec || !std::filesystem::exists(window, ec)) {
    std::fprintf(stderr,
                 "rqvel: the window is not installed (no %s; on Debian it is the rqvel-gui package);\n"
                 "rqvel --headless runs the station without one\n",
                 window.c_str());
    return 2;
  }
  std::string program = window.string();
  argv[0] = program.data();
  ::execv(program.c_str(), argv);
  std::fprintf(stderr, "rqvel: cannot start the window program %s: %s\n", program.c_str(), std::strerror(errno));
  return 2;
}

bool displayForTheWindow() {
  for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  std::fputs("rqvel: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set);\n"
             "start it from the desktop, or run the station without a window: rqvel --headless\n",
             stderr);
  return false;
}

}  // namespace rqvel

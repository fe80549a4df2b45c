// The operator's window is a program of its own (rqvel-window, in the rqvel-gui package), so
// that rqvel itself, all a headless station needs, links no Qt: rqvel hands a run with a
// window over to it, with the same arguments.
#pragma once

#include <filesystem>

namespace rqvel {

// The window program beside the rqvel program at `self`: <prefix>/bin/rqvel has it at
// <prefix>/libexec/rqvel/rqvel-window, in the build tree as in an installed system.
std::filesystem::path windowProgramFor(const std::filesystem::path& self);

// Replaces this process with the window program. Returns (exit status 2) only when there is
// none or it cannot be started, after saying so on standard error.
int runWindowProgram(char** argv);

// Whether a window can be shown: a display (X11 or Wayland) is named, or QT_QPA_PLATFORM
// chooses a platform that needs none. Without one Qt aborts, advising a reinstall; this says
// what the operator on a terminal without a desktop can do instead, on standard error.
bool displayForTheWindow();

}  // namespace rqvel

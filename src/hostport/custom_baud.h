// Rates without a Bnnn constant (240000 bit/s) need the kernel's termios2 interface, whose
// header clashes with <termios.h>; it lives alone in custom_baud.cpp.
#pragma once

namespace rqvel {

// Sets both directions of the open tty to `baud` bit/s; false when the driver refuses.
bool setCustomBaud(int fd, int baud);

}  // namespace rqvel

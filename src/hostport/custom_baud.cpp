/*
 * Reads the tty's settings, swaps in a numeric rate and writes them back.
 */
#include "custom_baud.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace rqvel {

bool setCustomBaud(int fd, int baud) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  tio.c_cflag &= ~CBAUD;
  // BOTHER makes the kernel use the numeric speeds below.
  tio.c_cflag |= BOTHER;
  tio.c_ispeed = static_cast<speed_t>(baud);
  tio.c_ospeed = static_cast<speed_t>(baud);
  return ioctl(fd, TCSETS2, &tio) == 0;
}

}  // namespace rqvel

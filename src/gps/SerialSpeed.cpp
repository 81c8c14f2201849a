// Built outside the folder's unity unit: <asm/termbits.h> and <termios.h> clash.
#include "gps/SerialSpeed.h"

#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace kestrava::gps {

#if defined(TCGETS2) && defined(BOTHER)

// Clears the output and input speed fields and sets BOTHER in both, so c_ispeed and c_ospeed are
// taken as plain baud numbers.
int setExactSpeed(int fd, std::uint32_t baud) {
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0) return errno;
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    return ::ioctl(fd, TCSETS2, &t) == 0 ? 0 : errno;
}

std::uint32_t currentSpeed(int fd) {
    termios2 t{};
    return ::ioctl(fd, TCGETS2, &t) == 0 ? t.c_ospeed : 0;
}

#else

// Without termios2 an exact rate is refused, and a speed that reads back as 0 is skipped by
// open()'s 2 % check.
int setExactSpeed(int, std::uint32_t) { return EINVAL; }
std::uint32_t currentSpeed(int) { return 0; }

#endif

}  // namespace kestrava::gps

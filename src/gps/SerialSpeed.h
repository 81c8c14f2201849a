#pragma once

#include <cstdint>

namespace kestrava::gps {

// Any baud rate on a Linux terminal, also those without a B constant (14400, 56000, 128000,
// 256000), through the termios2 interface with BOTHER. Kept apart from <termios.h>, whose
// struct termios the kernel's headers define differently.

// Sets input and output speed to `baud`, leaving the other line settings as they are: 0, or
// the system error number (ENOTTY: not a terminal; EINVAL: no termios2 here).
int setExactSpeed(int fd, std::uint32_t baud);
// The output speed the terminal reports, in baud; 0 when it cannot be read.
std::uint32_t currentSpeed(int fd);

}  // namespace kestrava::gps

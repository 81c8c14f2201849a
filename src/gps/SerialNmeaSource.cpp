/*
 * Opens a path read-only and non-blocking. A terminal is then taken for exclusive use, made raw
 * 8N1 with the receiver on and modem lines ignored, and given its baud rate by B constant or by
 * exact termios2 speed. The rate is then read back to check it. close() restores the saved
 * settings and releases the device. read() waits in poll up to readTimeoutMs, then does one read
 * and maps the outcome to Data, Timeout, EndOfFile or Failed.
 */
#include "gps/SerialNmeaSource.h"

#include "gps/SerialSpeed.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kestrava::gps {

SerialNmeaSource::~SerialNmeaSource() { close(); }

// 0 sends a rate to setExactSpeed in open().
speed_t SerialNmeaSource::speedFor(std::int32_t baudRate) {
    switch (baudRate) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 921600: return B921600;
        default: return 0;
    }
}

NmeaByteSource::OpenResult SerialNmeaSource::open(const std::string& path, std::int32_t baudRate) {
    // A reopen restores and closes the earlier descriptor first.
    close();
    OpenResult result;
    const int f = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (f < 0) {
        result.error = errno;
        return result;
    }
    fd = f;
    // Not a terminal: open with no error and no line setup.
    if (!::isatty(fd)) return result;  // a file or pipe is read as it stands

    // Losing exclusivity is reported, but the device stays open and is set up.
    if (::ioctl(fd, TIOCEXCL) != 0) result.lineSettingsFailed = true;
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        result.lineSettingsFailed = true;
        return result;
    }
    savedSettings = t;
    saved = true;
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    // A read returns at once with what is there; the waiting happens in poll.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    const speed_t speed = speedFor(baudRate);
    if (speed != 0) {
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
    }
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        result.lineSettingsFailed = true;
        return result;
    }
    // Speed was left as it was, since speedFor gave 0; the rate counts as refused.
    if (baudRate <= 0) {
        result.refusedBaudRate = baudRate;
        return result;
    }
    const auto wanted = static_cast<std::uint32_t>(baudRate);
    // A rate without a B constant is set exactly; either way the rate in force is read back,
    // since a driver may refuse a rate or round it to what its clock divides to.
    if (speed == 0 && setExactSpeed(fd, wanted) != 0) {
        result.refusedBaudRate = baudRate;
        result.baudRateInForce = currentSpeed(fd);
        return result;
    }
    const std::uint32_t actual = currentSpeed(fd);
    const std::uint32_t off = actual > wanted ? actual - wanted : wanted - actual;
    // Example: wanted 115200, actual 117647: 2447 * 50 = 122350 > 115200, so refused. A speed that
    // cannot be read (0) is not judged.
    if (actual != 0 && off * 50 > wanted) {  // more than 2 % away
        result.refusedBaudRate = baudRate;
        result.baudRateInForce = actual;
    }
    return result;
}

void SerialNmeaSource::close() {
    if (fd < 0) return;
    if (saved) ::tcsetattr(fd, TCSANOW, &savedSettings);
    saved = false;
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    fd = -1;
}

NmeaByteSource::ReadResult SerialNmeaSource::read(std::uint8_t* buffer, std::size_t capacity) {
    ReadResult r;
    if (fd < 0) {
        r.status = ReadResult::Failed;
        r.error = EBADF;
        return r;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, readTimeoutMs);
    if (ready < 0) {
        // An interrupted poll reads as a timeout, the default status.
        if (errno == EINTR) return r;
        r.status = ReadResult::Failed;
        r.error = errno;
        return r;
    }
    if (ready == 0) return r;
    const ssize_t n = ::read(fd, buffer, capacity);
    if (n > 0) {
        r.status = ReadResult::Data;
        r.count = static_cast<std::size_t>(n);
    } else if (n == 0) {
        r.status = ReadResult::EndOfFile;
    } else if (errno == EAGAIN || errno == EINTR) {
        r.status = ReadResult::Timeout;
    } else {
        r.status = ReadResult::Failed;
        r.error = errno;
    }
    return r;
}

}  // namespace kestrava::gps

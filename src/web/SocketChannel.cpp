#include "web/SocketChannel.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace kestrava::web {

namespace {

// Receives poll at most this long at a time, to see a stop and the clock move.
constexpr std::int64_t maxPollNs = 250'000'000;
constexpr std::int64_t nsPerMs = 1'000'000;

}  // namespace

SocketChannel::SocketChannel(const std::atomic<bool>& stopFlag, const kestrava::platform::SteadyClock& clock_)
    : stop(stopFlag), clock(clock_) {}

void SocketChannel::attach(int socket) {
    fd = socket;
    expired = false;
    failed = false;
    sent = false;
    deadlineNs = clock.nowNs();
    thenWithinNs = 0;
}

void SocketChannel::setDeadline(std::chrono::milliseconds within, std::chrono::milliseconds thenWithin) {
    deadlineNs = clock.nowNs() + std::chrono::nanoseconds(within).count();
    thenWithinNs = std::chrono::nanoseconds(thenWithin).count();
}

long SocketChannel::receive(std::uint8_t* into, std::size_t max) {
    if (fd < 0 || max == 0) return -1;
    for (;;) {
        if (stop.load()) return -1;
        const std::int64_t left = deadlineNs - clock.nowNs();
        if (left <= 0) {
            expired = true;
            return -1;
        }
        // The poll's own time-out is real time and only bounds one look; the deadline is the clock's.
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>((std::min(left, maxPollNs) + nsPerMs - 1) / nsPerMs));
        if (ready < 0 && errno != EINTR) return -1;
        if (ready <= 0) continue;
        const ssize_t n = ::recv(fd, into, max, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n > 0 && thenWithinNs > 0) {
            deadlineNs = clock.nowNs() + thenWithinNs;
            thenWithinNs = 0;
        }
        return static_cast<long>(n);
    }
}

void SocketChannel::send(const std::uint8_t* data, std::size_t size) {
    while (!failed && size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed = true;  // gone, or not taking data within the send time-out
            return;
        }
        sent = true;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace kestrava::web

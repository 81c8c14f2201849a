/*
 * Finds a listening port by trying random loopback ports until one binds, closing each test socket
 * at once.
 */
#include "support/FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>

namespace kestrava::test {

namespace {

bool bindsNow(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

std::uint16_t freeListenPort() {
    int ephemeralLow = 32768;
    // If the file cannot be read, ephemeralLow stays 32768.
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralLow;
    const int low = 10000;
    // With ephemeralLow at 32768 the range is 10000 to 32767; at 11000 or lower it falls back to
    // 10000 to 30999.
    const int high = ephemeralLow > low + 1000 ? ephemeralLow - 1 : 30999;
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<int> port(low, high);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto p = static_cast<std::uint16_t>(port(pick));
        if (bindsNow(p)) return p;
    }
    // 0 after 1000 failed tries.
    return 0;
}

}  // namespace kestrava::test

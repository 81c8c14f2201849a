// kestrava-tool listen --port N [--host ADDR] [--seconds S]: a small receiver for the encoder's
// stream. Prints once a second the packets per second (frames and recovery packets), the data
// rate and the latest stream position, and a line for every gap in the positions.
#include "platform/SteadyClock.h"
#include "tool/Commands.h"
#include "tool/PacketSummary.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kestrava::tool {

namespace {

constexpr const char* usage =
    "usage: kestrava-tool listen --port N [--host ADDR] [--seconds S]\n"
    "  receives the encoder's packets on UDP port N (1 to 65535) and prints once a second the\n"
    "  packets per second, the data rate and the latest stream position, and each gap in the\n"
    "  positions. --host: the local address to listen on (default 0.0.0.0, all IPv4 addresses;\n"
    "  :: for IPv6). --seconds: stop after S seconds (default: run until Ctrl+C).\n";

// Requires the whole text to be a decimal within [min, max]; `value` is written even when the
// check fails.
bool wholeNumber(const char* text, long min, long max, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= min && value <= max;
}

// Accepts numeric addresses and ports only (no name lookup), binds only the first result, and
// returns -1 after printing why; the caller owns and closes the returned descriptor.
int openSocket(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int error = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0) {
        std::fprintf(stderr, "kestrava-tool listen: --host %s: %s\n", host.c_str(), gai_strerror(error));
        return -1;
    }
    const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
        std::fprintf(stderr, "kestrava-tool listen: cannot listen on %s port %s: %s\n", host.c_str(), port.c_str(),
                     std::strerror(errno));
        if (fd >= 0) ::close(fd);
        freeaddrinfo(found);
        return -1;
    }
    freeaddrinfo(found);
    return fd;
}

// `total` covers the whole run and `second` is reset at each report; the report uses total.gaps,
// and the final line adds total.packets and total.malformed.
struct Counts {
    std::uint64_t packets = 0, frames = 0, recovery = 0, bytes = 0, malformed = 0, gaps = 0;
};

}  // namespace

int runListenCommand(int argc, char** argv) {
    if (wantsHelp(argc, argv)) {
        std::printf("%s", usage);
        return 0;
    }
    long port = 0;
    long seconds = 0;
    std::string host = "0.0.0.0";
    for (int i = 0; i < argc; ++i) {
        const std::string name = argv[i];
        // Every option takes a value, so a lone or unknown flag prints the usage.
        if (i + 1 >= argc || (name != "--port" && name != "--host" && name != "--seconds")) {
            std::fprintf(stderr, "%s", usage);
            return 2;
        }
        const char* value = argv[++i];
        if (name == "--port" && !wholeNumber(value, 1, 65535, port)) {
            std::fprintf(stderr, "kestrava-tool listen: --port needs a whole number from 1 to 65535\n");
            return 2;
        }
        if (name == "--seconds" && !wholeNumber(value, 1, 1'000'000'000, seconds)) {
            std::fprintf(stderr, "kestrava-tool listen: --seconds needs a whole number of at least 1\n");
            return 2;
        }
        if (name == "--host") host = value;
    }
    // The port range starts at 1, so 0 means --port was never given.
    if (port == 0) {
        std::fprintf(stderr, "kestrava-tool listen: --port is required\n%s", usage);
        return 2;
    }
    const int fd = openSocket(host, std::to_string(port));
    if (fd < 0) return 1;
    std::printf("listening on %s port %ld\n", host.c_str(), port);
    std::fflush(stdout);

    constexpr std::int64_t nsPerSecond = 1'000'000'000;
    const kestrava::platform::SteadyClock& clock = kestrava::platform::realSteadyClock();
    const std::int64_t start = clock.nowNs();
    // Reports fall on whole seconds after the start; advancing by exactly one second keeps a late
    // report from shifting later ones, and a delay of several seconds is caught up with
    // back-to-back reports.
    std::int64_t nextReport = start + nsPerSecond;
    Counts total, second;
    bool havePosition = false;
    std::uint32_t expected = 0, latest = 0;
    // 64 KiB holds the largest UDP datagram; being static keeps it off the stack.
    static std::uint8_t buffer[65536];
    for (;;) {
        const std::int64_t now = clock.nowNs();
        if (now >= nextReport) {
            const double elapsed = static_cast<double>(now - start) / 1e9;
            // Rates cover the last interval: 12500 bytes give 12500 x 8 / 1000 = 100.0 kbit/s.
            std::printf("%6.0f s  %5llu packets/s (%llu frames, %llu recovery)  %8.1f kbit/s  position %s  gaps %llu\n",
                        elapsed, static_cast<unsigned long long>(second.packets),
                        static_cast<unsigned long long>(second.frames), static_cast<unsigned long long>(second.recovery),
                        static_cast<double>(second.bytes) * 8 / 1000.0,
                        havePosition ? std::to_string(latest).c_str() : "-", static_cast<unsigned long long>(total.gaps));
            std::fflush(stdout);
            second = Counts{};
            nextReport += nsPerSecond;
            // The stop is checked only after a report, so the last second is printed. The product
            // is at most 10^18 ns, which fits in 64 bits.
            if (seconds > 0 && now - start >= seconds * nsPerSecond) break;
        }
        pollfd p{fd, POLLIN, 0};
        // Waits until the next report; the added 1 ms keeps a rounded-down wait from waking early:
        // 999.6 ms left gives 999 + 1 = 1000 ms.
        const std::int64_t waitMs = (nextReport - now) / 1'000'000;
        // A timeout or poll error goes back to the report check.
        if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(waitMs, 0) + 1)) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A failed receive is skipped without being counted.
        if (n < 0) continue;
        PacketSummary s;
        ++total.packets;
        ++second.packets;
        // Bytes include packets that turn out not to be readable.
        second.bytes += static_cast<std::uint64_t>(n);
        // An unreadable packet adds only to total.malformed and to the packet counts.
        if (!summarizePacket(buffer, static_cast<std::size_t>(n), s)) {
            ++total.malformed;
            continue;
        }
        if (!s.frame) {
            ++second.recovery;
            continue;
        }
        ++second.frames;
        // Positions compare modulo 2^32, and the signed difference shows the size of the jump:
        // expected 4800 and received 5760 print 960, while a repeat at 3840 prints -960.
        if (havePosition && s.position != expected) {
            ++total.gaps;
            std::printf("gap: position %u expected, %u received (%d samples)\n", expected, s.position,
                        static_cast<std::int32_t>(s.position - expected));
        }
        havePosition = true;
        latest = s.position;
        // The next expected position wraps modulo 2^32 like the position itself.
        expected = s.position + s.sampleCount;
    }
    std::printf("total: %llu packets, %llu not readable, %llu gaps\n", static_cast<unsigned long long>(total.packets),
                static_cast<unsigned long long>(total.malformed), static_cast<unsigned long long>(total.gaps));
    ::close(fd);
    return 0;
}

}  // namespace kestrava::tool

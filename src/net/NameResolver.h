#pragma once

#include <sys/socket.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava::net {

struct ResolvedAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
};

struct ResolveResult {
    bool ok = false;
    std::string errorText;                   // the resolver's text when not ok
    std::vector<ResolvedAddress> addresses;  // in the resolver's order
};

// Turns a host and a port text into datagram addresses. The system resolver by default; tests
// put in one that answers from a table or holds on until released. A resolver may block for long
// and may be abandoned while it runs, so it must own everything it touches.
using NameResolver = std::function<ResolveResult(const std::string& host, const std::string& port)>;

// getaddrinfo with no flags, any family, datagram sockets.
ResolveResult resolveWithSystem(const std::string& host, const std::string& port);

// Whether a destination address as typed could ever be sent to: empty (no address yet), an IPv4
// or IPv6 address, or a well-formed host name (labels of letters, digits and inner hyphens, each
// 1 to 63 characters, 253 in all, with a final dot allowed). Dotted digits that are no IPv4
// address ("999.1.1.1") and any other character ("127.0.0.1; rm -rf /") are refused. Whether a
// well-formed name resolves is found out only when it is sent to.
bool isPossibleDestinationAddress(std::string_view text);

}  // namespace kestrava::net

/*
 * Wraps getaddrinfo into a ResolveResult and checks typed destination addresses without resolving
 * them.
 */
#include "net/NameResolver.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cstring>

namespace kestrava::net {

ResolveResult resolveWithSystem(const std::string& host, const std::string& port) {
    ResolveResult result;
    addrinfo hints{};
    hints.ai_flags = 0;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = 0;
    addrinfo* list = nullptr;
    const int code = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    // On failure getaddrinfo hands back no list, so nothing is freed here.
    if (code != 0) {
        result.errorText = gai_strerror(code);
        return result;
    }
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
        // Entries whose address would not fit in sockaddr_storage are skipped rather than cut.
        if (a->ai_addr == nullptr || a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        ResolvedAddress entry;
        std::memcpy(&entry.address, a->ai_addr, a->ai_addrlen);
        entry.length = a->ai_addrlen;
        result.addresses.push_back(entry);
    }
    freeaddrinfo(list);
    result.ok = !result.addresses.empty();
    // A successful call that left no usable entry still counts as a failure.
    if (!result.ok) result.errorText = "No address associated with hostname";
    return result;
}

bool isPossibleDestinationAddress(std::string_view text) {
    if (text.empty()) return true;
    // inet_pton needs a NUL-terminated string, which a string_view does not give; in6_addr has
    // room for either family's address.
    const std::string copy(text);
    in6_addr scratch{};
    if (inet_pton(AF_INET, copy.c_str(), &scratch) == 1 || inet_pton(AF_INET6, copy.c_str(), &scratch) == 1) return true;
    std::string_view name = text;
    // Only one final dot is removed: "." becomes empty and "a.." leaves an empty last label, both
    // refused.
    if (name.back() == '.') name.remove_suffix(1);
    if (name.empty() || name.size() > 253) return false;
    // A name of digits and dots only is an IPv4 address that inet_pton did not take.
    if (std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) return false;
    std::size_t start = 0;
    // Each pass takes the text up to the next dot or the end; after the last label start becomes
    // size + 1 and the loop ends. For "a.b": labels "a" then "b", start going 2 then 4.
    while (start <= name.size()) {
        const std::size_t dot = std::min(name.find('.', start), name.size());
        const std::string_view label = name.substr(start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (const char c : label) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            if (!ok) return false;
        }
        start = dot + 1;
    }
    return true;
}

}  // namespace kestrava::net

/*
 * Creates a UDP socket for one IP version, optionally binds it to a named network interface, and
 * reports each failure both as a timed status message and in the log. open must come first. It
 * creates the socket and, for IPv6, turns IPV6_V6ONLY off; if that fails it falls back to a plain
 * IPv4 socket and switches ipVersion. It then enables address reuse and broadcast. bindToInterface
 * looks up the interface, binds to its address for the current ipVersion, and ties the socket to
 * the device.
 */
#include "net/SocketManager.h"

#include "logging/EngineSettings.h"
#include "logging/InstanceLog.h"
#include "net/NetworkInterfaceCache.h"
#include "platform/SystemError.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using kestrava::logging::StatusError;
using kestrava::logging::StatusNotice;


namespace kestrava::net {

// Returns 1 and writes 4 bytes for AF_INET, or 16 for AF_INET6, only when inet_pton accepts the
// text; any other family or text returns 0 and leaves out untouched. At most 65 characters are
// copied into the zeroed 66-byte buffer, so it is always terminated, and a longer text is parsed
// in its cut form.
int parseIpAddress(int family, const std::string& text, void* out) {
    if (family != AF_INET && family != AF_INET6) return 0;
    char buffer[66] = {};
    std::strncpy(buffer, text.c_str(), 65);
    unsigned char address[16] = {};
    if (inet_pton(family, buffer, address) != 1) return 0;
    std::memcpy(out, address, family == AF_INET ? 4 : 16);
    return 1;
}

SocketManager::SocketManager(kestrava::logging::InstanceLog* log) : instanceLog(log) {}

SocketManager::~SocketManager() { closeSocket(); }

void SocketManager::closeSocket() {
    // A handle of -1 is skipped, so calling this again, as the destructor does, does nothing more.
    if (socketHandle >= 0) ::close(socketHandle);
    socketHandle = -1;
    isOpen = false;
}

bool SocketManager::createSocket(int family) {
    // SOCK_CLOEXEC keeps the handle out of programs started through exec.
    socketHandle = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return socketHandle >= 0;
}

void SocketManager::open() {
    auto& log = instanceLog->logger;
    auto& status = instanceLog->statusMessages;
    if (!createSocket(ipVersion == Ipv4 ? AF_INET : AF_INET6)) {
        // errno is saved at once, because building the messages could overwrite it.
        const int error = errno;
        status.postTimedStatusMessage(StatusError, 0, "Failed to create socket: {}", kestrava::platform::describeSystemError(error));
        log.log(1, kestrava::logging::Error, "Failed to create socket: {}", kestrava::platform::describeSystemError(error));
        return;
    }
    // With IPV6_V6ONLY off, the IPv6 socket can also reach IPv4-mapped addresses.
    if (ipVersion == Ipv6) {
        const int off = 0;
        if (setsockopt(socketHandle, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
            const int error = errno;
            const std::string text = kestrava::platform::describeSystemError(error);
            status.postTimedStatusMessage(StatusNotice, 0,
                                          "IPV6_V6ONLY cannot be turned off, switching to IPV4 only. Error {}", text);
            log.log(1, kestrava::logging::Warning, "IPV6_V6ONLY cannot be turned off, switching to IPV4 only. Error {}", text);
            closeSocket();
            // The switch to IPv4 stays with this object, so a later bindToInterface looks up the
            // interface's IPv4 address.
            ipVersion = Ipv4;
            if (!createSocket(AF_INET)) {
                const std::string again = kestrava::platform::describeSystemError(errno);
                status.postTimedStatusMessage(StatusError, 0, "Failed to create socket: {}", again);
                log.log(1, kestrava::logging::Error, "Failed to create socket: {}", again);
                return;
            }
        }
    }
    // isOpen is set as soon as a socket exists; the option failures below are reported but leave
    // the socket open.
    isOpen = true;
    const int on = 1;
    if (setsockopt(socketHandle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        const std::string text = kestrava::platform::describeSystemError(errno);
        status.postTimedStatusMessage(StatusError, 0, "Failed to enable SO_REUSEADDR {}", text);
        log.log(1, kestrava::logging::Error, "Failed to enable SO_REUSEADDR {}", text);
    }
    // SO_BROADCAST lets the socket send to broadcast addresses.
    if (setsockopt(socketHandle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        const std::string text = kestrava::platform::describeSystemError(errno);
        status.postTimedStatusMessage(StatusError, 0, "Failed to enable SO_BROADCAST {}", text);
        log.log(1, kestrava::logging::Error, "Failed to enable SO_BROADCAST {}", text);
    }
}

bool SocketManager::bindToInterface(const std::string& name) {
    auto& log = instanceLog->logger;
    auto& status = instanceLog->statusMessages;
    // Binding needs the socket from open; without one, only a plain status text is posted.
    if (!isOpen) {
        status.postStatusText(StatusNotice, "Socket not open, cannot bind to interface");
        log.log(1, kestrava::logging::Warning, "Socket not open, cannot bind to interface");
        return false;
    }
    NetworkInterface found;
    NetworkInterfaceCache().findNetworkInterface(found, ipVersion == Ipv6, name);
    // An index of -1 means the lookup found no interface of that name for this family.
    if (found.index == -1) {
        status.postTimedStatusMessage(StatusError, 0, "Failed to bind to interface {}, interface not found", name);
        log.log(1, kestrava::logging::Error, "Failed to bind to interface {}, interface not found", name);
        return false;
    }
    // The address follows the socket's current family, which open may have changed to IPv4.
    const std::string& address = ipVersion == Ipv4 ? found.ipv4Address : found.ipv6Address;
    sockaddr_storage local{};
    socklen_t length = 0;
    bool converted = false;
    if (ipVersion == Ipv4) {
        auto* sin = reinterpret_cast<sockaddr_in*>(&local);
        sin->sin_family = AF_INET;
        converted = parseIpAddress(AF_INET, address, &sin->sin_addr) == 1;
        length = sizeof(sockaddr_in);
    } else {
        auto* sin6 = reinterpret_cast<sockaddr_in6*>(&local);
        sin6->sin6_family = AF_INET6;
        converted = parseIpAddress(AF_INET6, address, &sin6->sin6_addr) == 1;
        // A link-local address binds only with its interface as scope.
        if (converted && IN6_IS_ADDR_LINKLOCAL(&sin6->sin6_addr)) sin6->sin6_scope_id = static_cast<std::uint32_t>(found.index);
        length = sizeof(sockaddr_in6);
    }
    if (!converted) {
        // inet_pton sets no errno for text it rejects, so the message uses the text for EINVAL.
        const std::string text = kestrava::platform::describeSystemError(EINVAL);
        status.postTimedStatusMessage(StatusError, 0, "Failed to convert address for {}/{}: {}", name, address, text);
        log.log(1, kestrava::logging::Error, "Failed to convert address for {}/{}: {}", name, address, text);
        return false;
    }
    // The port in local stays 0, so the system chooses the source port.
    if (::bind(socketHandle, reinterpret_cast<const sockaddr*>(&local), length) != 0) {
        const std::string text = kestrava::platform::describeSystemError(errno);
        status.postTimedStatusMessage(StatusError, 0, "Failed to bind to {}/{}: {}", name, address, text);
        log.log(1, kestrava::logging::Error, "Failed to bind to {}/{}: {}", name, address, text);
        return false;
    }
    // The address alone does not keep packets off other interfaces; the device binding does.
    if (setsockopt(socketHandle, SOL_SOCKET, SO_BINDTODEVICE, name.c_str(), static_cast<socklen_t>(name.size())) != 0) {
        const std::string text = kestrava::platform::describeSystemError(errno);
        status.postTimedStatusMessage(StatusError, 0, "Failed to bind to {}/{}: {}", name, address, text);
        log.log(1, kestrava::logging::Error, "Failed to bind to {}/{}: {}", name, address, text);
        return false;
    }
    log.log(1, kestrava::logging::Info, "UDP destination now bound to {} / {}", name, address);
    return true;
}

}  // namespace kestrava::net

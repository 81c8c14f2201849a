/*
 * Sends the packet stream's datagrams to one resolved target through the socket that SocketManager
 * holds. takeAddresses must come before open(), because it sets the ipVersion that open() creates
 * the socket for. setSendBufferSize, applyQos and bindTo each return early on a closed socket, so
 * they only take effect after open(). send() tries the stored addresses in order and stops at the
 * first that accepts the datagram. Send errors and partial sends are reported through two separate
 * MessageThrottle instances, and a failed binding stops all sending for good.
 */
#include "net/UdpDestination.h"

#include "logging/EngineSettings.h"
#include "logging/InstanceLog.h"
#include "platform/SystemError.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include <cerrno>

using kestrava::logging::StatusError;
using kestrava::logging::StatusNotice;


namespace kestrava::net {

// Only a reference to the clock is kept, so the clock must outlive the destination.
UdpDestination::UdpDestination(kestrava::logging::InstanceLog* log, const kestrava::platform::SteadyClock& clock_)
    : SocketManager(log), clock(clock_) {}

UdpDestination::~UdpDestination() = default;

bool UdpDestination::takeAddresses(const ResolveResult& result) {
    // Addresses are taken only once: a second call, a failed result or an empty list leaves the
    // destination unchanged.
    if (!addresses.empty() || !result.ok || result.addresses.empty()) return false;
    addresses = result.addresses;
    // The first address decides the family; an IPv6 first address yields the dual-stack socket
    // that also reaches IPv4 addresses.
    ipVersion = addresses.front().address.ss_family == AF_INET6 ? Ipv6 : Ipv4;
    return true;
}

void UdpDestination::setSendBufferSize() {
    if (!isOpen) return;
    // Copied into a local int because setsockopt needs the address of the value.
    const int wanted = sendBufferSize;
    // SO_SNDBUF is capped by net.core.wmem_max; the forced variant is not, where allowed.
    if (setsockopt(socketHandle, SOL_SOCKET, SO_SNDBUFFORCE, &wanted, sizeof wanted) != 0 &&
        setsockopt(socketHandle, SOL_SOCKET, SO_SNDBUF, &wanted, sizeof wanted) != 0) {
        // The && only reaches SO_SNDBUF after the forced call failed, so errno here comes from
        // SO_SNDBUF.
        const std::string text = kestrava::platform::describeSystemError(errno);
        instanceLog->statusMessages.postTimedStatusMessage(StatusError, 0,
                                                      "Failed to set socket send buffer size to {} bytes: {}", wanted, text);
        instanceLog->logger.log(1, kestrava::logging::Error, "Failed to set socket send buffer size to {} bytes: {}", wanted, text);
        return;
    }
    int got = 0;
    socklen_t size = sizeof got;
    // A smaller grant is not an error, so it is only logged at Info level and not posted as a
    // status.
    if (getsockopt(socketHandle, SOL_SOCKET, SO_SNDBUF, &got, &size) == 0 && got < wanted) {
        instanceLog->logger.log(1, kestrava::logging::Info, "Socket send buffer is {} bytes (asked for {})", got, wanted);
    }
}

void UdpDestination::applyQos(bool useQos) {
    if (!isOpen) return;
    // 0xB8 puts DSCP 46 in the upper six bits of the byte; 0 removes the mark.
    const int tos = useQos ? expeditedForwardingTos : 0;
    bool ok = setsockopt(socketHandle, IPPROTO_IP, IP_TOS, &tos, sizeof tos) == 0;
    int error = ok ? 0 : errno;
    // A dual-stack socket gets both the IPv4 TOS and the IPv6 traffic class; when IP_TOS already
    // failed, the IPv6 call is skipped and error keeps the first errno.
    if (ok && ipVersion == Ipv6) {
        ok = setsockopt(socketHandle, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos) == 0;
        if (!ok) error = errno;
    }
    // A QoS failure is only logged: the socket keeps sending, unmarked.
    if (ok) return;
    const std::string text = kestrava::platform::describeSystemError(error);
    if (useQos) {
        instanceLog->logger.log(1, kestrava::logging::Warning, "Failed to enable QoS: {}", text);
    } else {
        instanceLog->logger.log(1, kestrava::logging::Warning, "Failed to disable QoS: {}", text);
    }
}

void UdpDestination::bindTo(const std::string& interfaceName) {
    // A success never clears an earlier failure, so once binding failed the destination stays
    // mute.
    if (!bindToInterface(interfaceName)) bindingFailed = true;
}

void UdpDestination::reportSendError(std::int64_t now, int error) {
    std::uint32_t suppressed = 0;
    // The throttle counts the reports it holds back, and that count is logged with the next report
    // that gets through.
    if (!sendErrorThrottle.shouldReport(now, suppressed)) return;
    const std::string text = kestrava::platform::describeSystemError(error);
    instanceLog->statusMessages.postTimedStatusMessage(StatusNotice, 0, "Error sending data to socket! {}", text);
    instanceLog->logger.log(1, kestrava::logging::Warning, "Error sending data to socket! {}", text);
    if (suppressed > 0) {
        instanceLog->logger.log(1, kestrava::logging::Warning, "{} further send errors since the last report", suppressed);
    }
}

void UdpDestination::send(const std::uint8_t* data, std::uint32_t length) {
    if (!isOpen || bindingFailed) {
        if (warnWhenClosed) {
            instanceLog->logger.log(1, kestrava::logging::Warning,
                               isOpen ? "Discarding packets to send, socket is not bound to its interface"
                                      : "Discarding packets to send, socket is not open");
        }
        // Cleared after the first discarded packet, so a run of discards logs a single warning.
        warnWhenClosed = false;
        return;
    }
    // Re-armed once a packet reaches the sending path, so a later closure warns again.
    warnWhenClosed = true;
    if (addresses.empty()) {
        // Cannot happen for a destination in the list: it entered it resolved.
        return;
    }
    ssize_t sent = -1;
    int error = 0;
    // Example: with two addresses where the first fails and the second accepts, sent ends at or
    // above 0 and nothing is reported. Only when every address fails does error hold the errno of
    // the last attempt. MSG_NOSIGNAL keeps a failed send from raising SIGPIPE.
    for (const ResolvedAddress& address : addresses) {
        sent = ::sendto(socketHandle, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address.address),
                        address.length);
        if (sent >= 0) break;
        error = errno;
    }
    const std::int64_t now = clock.nowNs();
    if (sent < 0) {
        reportSendError(now, error);
        return;
    }
    // sent is at least 0 here, so the cast cannot wrap.
    if (static_cast<std::uint32_t>(sent) < length) {
        std::uint32_t suppressed = 0;
        if (!partialThrottle.shouldReport(now, suppressed)) return;
        instanceLog->statusMessages.postTimedStatusMessage(StatusError, 0, "Packet only sent partially - sent {} of {} bytes",
                                                      sent, length);
        instanceLog->logger.log(1, kestrava::logging::Error, "Packet only sent partially - sent {} of {} bytes", sent, length);
    }
}

}  // namespace kestrava::net

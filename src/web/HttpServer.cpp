/*
 * Serves HTTP and WebSocket clients with one listener thread and a fixed set of worker threads.
 * The listener owns `waiting`: it accepts connections, sends a 403 page to addresses outside the
 * white list, and reads without blocking until a head or a frame is complete. It also resumes
 * parked connections, expires idle ones and hands the longest-ready connection to a free slot. A
 * worker serves one turn, a head, a frame or a resumed request, then either closes the connection
 * or puts it into `returned`. It then clears `busy` and wakes the listener through the eventfd, so
 * each connection belongs to the listener or to one worker at a time. The connection's stage
 * (Head, Frames, Parked, Draining) decides what its next turn does.
 */
#include "web/HttpServer.h"

#include "model/InstanceTable.h"
#include "platform/ThreadSetup.h"
#include "web/FrameReader.h"
#include "web/HttpRequest.h"
#include "web/WebSocketAccept.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

using kestrava::model::InstanceTable;

using kestrava::platform::AutoResetEvent;
using kestrava::platform::startThread;

namespace kestrava::web {

namespace {

constexpr int lowestPriority = -2;
constexpr std::size_t maxRequestBytes = HttpRequest::maxHeaderBytes;
// Longest single poll wait, so stopFlag and the timers are looked at at least four times a second.
constexpr int listenerPollMs = 250;

// Sent by refuseBusy without reading the request. Retry-After asks the client to come back after 2
// seconds.
constexpr std::string_view busyReply =
    "HTTP/1.0 503 SERVICE UNAVAILABLE\r\nContent-Type: text/html\r\nRetry-After: 2\r\n\r\n"
    "The server is busy, please try again.";

// The refusal page, piece by piece.
constexpr std::string_view deniedHead =
    "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=UTF-8\r\nCache-Control: no-cache, no-store, "
    "must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\n";
constexpr std::string_view deniedOpen = "<HTML><TITLE>Error</TITLE><BODY>";
constexpr std::string_view deniedHelp =
    "<H1>Access denied.</H1>Your IP address is not whitelisted. Please add your IP address using the following "
    "format(comma or space separated for multiple entries):<BR/><BR/><TT>127.0.0.1</TT> Only from "
    "localhost<BR/><TT>192.168.100.127</TT> A specific address<BR/><TT>172.22.16.0/24</TT> Subnet(anything that "
    "starts with 172.22.16.)<BR/> <TT>172.22.16/24</TT> Alternative notation<BR/> <TT>172.22.16.*</TT> Alternative "
    "notation<BR/><TT>127.0.0.1 192.168/16 198.51.100.254</TT> Example of a complete whitelist.<BR/><BR/>127.0.0.1 "
    "is always whitelisted, regardless of the settings here.<BR/><BR/>";
constexpr std::string_view deniedAddressOpen = "<b>Your IP address is: ";
constexpr std::string_view deniedAddressClose = "</b><BR/>";
constexpr std::string_view deniedClose = "</BODY></HTML>\r\n\r\n";

constexpr std::int64_t msNs = 1'000'000;
// While a parked request waits for its view's input, the listener looks this often.
constexpr std::int64_t inputLookNs = 5 * msNs;

std::int64_t ns(std::chrono::milliseconds ms) { return std::chrono::nanoseconds(ms).count(); }

void setNonBlocking(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    // If F_GETFL fails, the socket is left as it is.
    if (flags >= 0) ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

// The bytes a worker was handed with its connection: a whole frame is among them, so the frame
// reader never waits on the socket.
class HeldBytes : public ByteSource {
public:
    // Holds a reference, so the vector must outlive the source and stay unchanged while the frame
    // reader runs.
    explicit HeldBytes(const std::vector<std::uint8_t>& bytes) : bytes(bytes) {}
    long receive(std::uint8_t* into, std::size_t max) override {
        const std::size_t n = std::min(max, bytes.size() - used);
        // Never blocks: once every held byte is handed out, each further call returns -1.
        if (n == 0) return -1;
        std::memcpy(into, bytes.data() + used, n);
        used += n;
        return static_cast<long>(n);
    }
    std::size_t consumed() const { return used; }

private:
    const std::vector<std::uint8_t>& bytes;
    std::size_t used = 0;
};

// Whether `data` holds a whole client frame, or enough of one for the frame reader to refuse it
// (a missing mask, an oversized control frame or a payload beyond the buffer).
bool frameComplete(const std::vector<std::uint8_t>& data, bool fakeMode, std::size_t capacity) {
    // In fake mode, a message counts as whole once this many bytes are held.
    constexpr std::size_t fakeRecord = 14;
    if (fakeMode) return data.size() >= fakeRecord;
    if (data.size() < 2) return false;
    const std::uint8_t lengthCode = data[1] & 0x7F;
    // An unmasked client frame counts as complete at once, so the reader gets it and can refuse
    // it.
    if ((data[1] & 0x80) == 0) return true;
    // Opcodes 8 and up are control frames, and a length code above 125 is invalid for them, so two
    // bytes are enough to decide.
    if ((data[0] & 0x0F) >= 8 && lengthCode > 125) return true;
    // The header includes the 4-byte mask: 2 + 4, 2 + 2 + 4 or 2 + 8 + 4 bytes.
    const std::size_t header = lengthCode == 126 ? 8 : lengthCode == 127 ? 14 : 6;
    if (data.size() < header) return false;
    std::uint64_t length = lengthCode;
    if (lengthCode == 126) {
        length = static_cast<std::uint64_t>(data[2]) << 8 | data[3];
    } else if (lengthCode == 127) {
        length = 0;
        for (int i = 2; i < 10; ++i) length = length << 8 | data[static_cast<std::size_t>(i)];
    }
    // Example: with capacity 4096 and header 8, a declared length of 4088 or more returns true at
    // once, since receiveInto never holds more than capacity - 1 bytes.
    if (length > capacity - header - 1) return true;
    // Otherwise the frame is complete once header plus payload are held. Any bytes behind them
    // belong to the next frame.
    return data.size() >= header + static_cast<std::size_t>(length);
}

}  // namespace

// One worker's state. The listener sets busy after handing over, and the worker clears it at the
// end of its turn. The event wakes the worker, and `request` is the worker's buffer for a head or
// a frame payload.
struct HttpServer::Slot {
    Slot(const std::atomic<bool>& stop, const kestrava::platform::SteadyClock& clock)
        : channel(stop, clock), reply(channel) {}

    int index = 0;
    std::atomic<bool> busy{false};
    AutoResetEvent event;
    std::mutex socketMutex;  // stop() shuts down under it; the worker takes and gives back under it
    ConnectionPtr connection;
    std::unique_ptr<std::uint8_t[]> request{new std::uint8_t[requestBufferSize]};
    SocketChannel channel;
    ReplyOutput reply;
    std::thread thread;
};

HttpServer::HttpServer(ServerHost& host_, InstanceTable& table_)
    : host(host_), table(table_), requestRouter(std::make_unique<Router>(serverMutex, table_, 0)) {}

// stop() returns at once if start() never ran.
HttpServer::~HttpServer() { stop(); }

bool HttpServer::start(const Config& config_) {
    // A second start() without stop() does nothing but report whether a port is open.
    if (started) return listeningPort.load() != 0;
    started = true;
    stopFlag = false;  // a server stopped before may be started again
    config = config_;
    requestRouter->configure(config.instanceIndex, config.limits.serverMutexWait);
    // Sessions are cleared at each start, so the routes built below begin with none.
    sessions.clear();
    // Without an instance, the three content routes stay unplugged.
    if (content::InstanceAccess* instance = host.instanceAccess()) {
        objectsJsRoute = std::make_unique<ObjectsJsRoute>(sessions, *instance, stopFlag, config.instanceIndex);
        updateRoute = std::make_unique<UpdateRoute>(sessions, *instance);
        jsonRoute = std::make_unique<JsonRoute>(sessions, *instance);
        requestRouter->plug(Router::Route::ObjectsJs, objectsJsRoute.get());
        requestRouter->plug(Router::Route::Update, updateRoute.get());
        requestRouter->plug(Router::Route::Json, jsonRoute.get());
    }
    whiteListCopy.clear();
    // whiteListCopy was cleared just above, so refreshWhiteList rebuilds the list even when the
    // text is unchanged or empty.
    refreshWhiteList();
    // If eventfd fails, wakeFd is negative: wakeListener then does nothing, and poll ignores the
    // negative descriptor.
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

    // Workers first, so that no hand-over can reach a slot before its worker waits.
    for (int i = 0; i < ServerLimits::workerCount; ++i) {
        slots[i] = std::make_unique<Slot>(stopFlag, *config.clock);
        slots[i]->index = i;
    }
    for (int i = 0; i < ServerLimits::workerCount; ++i) {
        Slot& slot = *slots[i];
        // When runGuarded returns true, the thread ends. Otherwise the slot's connection is
        // closed, and if busy was still set it is cleared with a wake, so the listener can use the
        // slot again.
        slot.thread = startThread({"http-worker-" + std::to_string(i), lowestPriority}, [this, &slot] {
            while (!stopFlag.load()) {
                if (host.runGuarded("HTTP Worker", [this, &slot] { workerLoop(slot); })) break;
                // The connection of a failed pass is closed before the loop starts again.
                std::lock_guard lock(slot.socketMutex);
                if (slot.connection) ::close(slot.connection->socket);
                slot.connection.reset();
                if (slot.busy.exchange(false)) wakeListener();
            }
        });
    }
    // Opened here so that start() can report the result. If opening fails, listenLoop tries again.
    // With port 0 and no anyPort, nothing opens and listenLoop returns at once.
    const bool open = config.port != 0 || config.anyPort ? openListener() : false;
    listenerThread = startThread({"http-listener", lowestPriority}, [this] {
        host.runGuarded("HTTP Server", [this] { listenLoop(); });
    });
    return open;
}

void HttpServer::stop() {
    if (!started) return;
    // The order matters. The listener is joined first, so no further hand-over happens. Then each
    // connection held by a worker is shut down under its mutex, which ends blocking reads and
    // sends, and the event wakes any worker that is waiting.
    stopFlag = true;
    wakeListener();
    if (listenerThread.joinable()) listenerThread.join();
    for (auto& slot : slots) {
        if (!slot) continue;
        {
            std::lock_guard lock(slot->socketMutex);
            if (slot->connection) ::shutdown(slot->connection->socket, SHUT_RDWR);
        }
        slot->event.set();
    }
    // The joins come only after every slot was woken, so no worker is left waiting for a set that
    // never comes.
    for (auto& slot : slots) {
        if (slot && slot->thread.joinable()) slot->thread.join();
    }
    // Any connection still in a slot after the joins is closed here. Those in `waiting` were
    // closed by the listener's closeListener.
    for (auto& slot : slots) {
        if (slot && slot->connection) {
            ::close(slot->connection->socket);
            slot->connection.reset();
        }
    }
    {
        std::lock_guard lock(returnedMutex);
        for (auto& c : returned) ::close(c->socket);
        returned.clear();
    }
    if (wakeFd >= 0) {
        ::close(wakeFd);
        wakeFd = -1;
    }
    // Clearing started lets start() run again.
    started = false;
}

void HttpServer::wakeListener() {
    if (wakeFd >= 0) {
        const std::uint64_t one = 1;
        // Adds 1 to the eventfd counter, which the listener reads back to zero. A failed write is
        // ignored, since the listener looks again within listenerPollMs.
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
}

// ---- listener ----

bool HttpServer::openListener() {
    // anyPort binds port 0 so the system picks one, which getsockname reads back below.
    const std::uint16_t port = config.anyPort ? 0 : config.port;
    listenSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool ok = listenSocket >= 0;
    if (ok) {
        const int on = 1;
        ::setsockopt(listenSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        // An address that inet_pton cannot parse fails the same way as a failed bind or listen.
        ok = ::inet_pton(AF_INET, config.bindAddress.c_str(), &a.sin_addr) == 1 &&
             ::bind(listenSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
             ::listen(listenSocket, ServerLimits::listenBacklog) == 0;
    }
    if (ok) {
        sockaddr_in bound{};
        socklen_t size = sizeof bound;
        ::getsockname(listenSocket, reinterpret_cast<sockaddr*>(&bound), &size);
        listeningPort = ntohs(bound.sin_port);
        std::fprintf(stderr, "Opened web server http socket on port %d.\n", static_cast<int>(listeningPort.load()));
        return true;
    }
    std::fprintf(stderr, "Error: Opening web server http socket on port %d failed!\n", static_cast<int>(port));
    // closeListener also closes every held connection and sets listeningPort to 0.
    closeListener();
    return false;
}

void HttpServer::closeListener() {
    // Goes backwards so that erasing index i leaves the lower indexes in place.
    for (std::size_t i = waiting.size(); i-- > 0;) closeHeld(i);
    if (listenSocket >= 0) {
        ::close(listenSocket);
        listenSocket = -1;
        std::printf("Closed web server http socket.\n");
        std::fflush(stdout);
    }
    listeningPort = 0;
}

void HttpServer::listenLoop() {
    if (config.port == 0 && !config.anyPort) return;
    bool waitFirst = listenSocket < 0;  // the opening in start() failed
    // Kept across rounds so that a round of the loop allocates nothing once they have grown.
    std::vector<pollfd> fds;
    std::vector<Connection*> watched;
    while (!stopFlag.load()) {
        if (listenSocket < 0) {
            if (waitFirst) {
                // Try again later, waking at once for a stop.
                pollfd p{wakeFd, POLLIN, 0};
                const std::int64_t until = clock().nowNs() + ns(reopenDelay);
                while (!stopFlag.load() && clock().nowNs() < until) ::poll(&p, 1, 100);
                if (stopFlag.load()) break;
            }
            waitFirst = true;
            if (!openListener()) continue;
        }
        // Connections back from workers come first, so one whose next message is already complete
        // can be handed over in this round.
        takeReturned(clock().nowNs());
        handOver();
        fds.clear();
        watched.clear();
        fds.push_back({wakeFd, POLLIN, 0});
        // While the list is full, new connections stay in the backlog.
        fds.push_back({canAccept() ? listenSocket : -1, POLLIN, 0});
        for (const auto& c : waiting) {
            // A whole request waits for a worker, not for poll; a parked one for its time.
            if (c->ready || c->peerClosed || c->stage == Connection::Stage::Parked) continue;
            // watched[k] pairs with fds[k + 2], behind the eventfd and the listen socket.
            fds.push_back({c->socket, POLLIN, 0});
            watched.push_back(c.get());
        }
        const std::int64_t untilTimer = nextTimerNs(clock().nowNs());
        const int timeoutMs =
            static_cast<int>(std::clamp<std::int64_t>((untilTimer + msNs - 1) / msNs, 0, listenerPollMs));
        const int n = ::poll(fds.data(), fds.size(), timeoutMs);
        if (stopFlag.load()) break;
        // Any poll error other than EINTR closes the listener and every held connection. The next
        // round opens the listener again.
        if (n < 0 && errno != EINTR) {
            closeListener();
            continue;
        }
        const std::int64_t now = clock().nowNs();
        if (n > 0) {
            // Reading empties the eventfd counter, so the next poll does not return at once.
            if (fds[0].revents != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t r = ::read(wakeFd, &count, sizeof count);
            }
            for (std::size_t k = 0; k < watched.size(); ++k) {
                // Reads happen before acceptConnections, which may close and erase held
                // connections that watched still points to.
                if (fds[k + 2].revents != 0) receiveInto(*watched[k], now);
            }
            if (fds[1].revents != 0) acceptConnections();
        }
        // Then come, in order: parked connections whose time or input arrived, a second hand-over
        // for whatever became ready, and the expiry of the rest.
        resumeParked(clock().nowNs());
        handOver();
        expireWaiting();
    }
    closeListener();
}

std::int64_t HttpServer::nextTimerNs(std::int64_t now) const {
    // The timeout is at most listenerPollMs. Each parked connection not yet ready shortens it to
    // that connection's remaining time, or to inputLookNs when it waits for a view's input, since
    // only resumeParked can check for that input.
    std::int64_t next = listenerPollMs * msNs;
    for (const auto& c : waiting) {
        if (c->stage != Connection::Stage::Parked || c->ready) continue;
        next = std::min(next, std::max<std::int64_t>(0, c->untilNs - now));
        if (c->inputView >= 0) next = std::min(next, inputLookNs);
    }
    return next;
}

void HttpServer::refreshWhiteList() {
    // The white list as it reads now: a changed setting takes effect at the next connection.
    std::string text = host.whiteListText();
    // Text beyond the limit is dropped before the comparison, so an overlong setting is judged by
    // its kept part.
    if (text.size() > WhiteList::textLimit) text.resize(WhiteList::textLimit);
    // An unchanged, non-empty text keeps the parsed list, so refused entries are warned about only
    // once per change.
    if (text == whiteListCopy && !whiteListCopy.empty()) return;
    whiteListCopy = std::move(text);
    whiteList = WhiteList(whiteListCopy);
    for (const auto& r : whiteList.refused()) {
        host.warn("Web white list: entry \"" + r.text + "\" refused: " + r.reason);
    }
}

std::size_t HttpServer::held() const {
    std::size_t n = 0;
    // Draining connections are not counted: they already had their reply and go by lingerTimeout
    // at the latest.
    for (const auto& c : waiting) n += c->stage != Connection::Stage::Draining ? 1 : 0;
    return n;
}

std::size_t HttpServer::heldFrom(std::uint32_t address) const {
    std::size_t n = 0;
    for (const auto& c : waiting) n += c->stage != Connection::Stage::Draining && c->address == address ? 1 : 0;
    return n;
}

std::size_t HttpServer::evictable(std::uint32_t address, bool anyAddress) const {
    // The oldest connection that has sent nothing for a while; a fresh one is left alone, as its
    // request is usually on its way.
    const std::int64_t now = clock().nowNs();
    std::size_t oldest = waiting.size();
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        const Connection& c = *waiting[i];
        // Only a Head-stage connection qualifies, with no byte received, not ready, and silent for
        // at least evictAfter. Among those, the earliest sinceNs wins, and waiting.size() means
        // none.
        if (c.stage == Connection::Stage::Head && c.data.empty() && !c.ready && (anyAddress || c.address == address) &&
            now - c.sinceNs >= ns(config.limits.evictAfter) &&
            (oldest == waiting.size() || c.sinceNs < waiting[oldest]->sinceNs)) {
            oldest = i;
        }
    }
    return oldest;
}

bool HttpServer::canAccept() const {
    // The listen socket is polled only while a newcomer could be placed; otherwise new connections
    // stay in the kernel backlog.
    return held() < ServerLimits::maxWaiting || evictable(0, true) != waiting.size();
}

void HttpServer::acceptConnections() {
    // At most 64 accepts per round, so a flood of connections still leaves time for the listener's
    // other work.
    for (int accepted = 0; accepted < 64; ++accepted) {
        if (held() >= ServerLimits::maxWaiting) {
            // Full: the oldest silent connection makes room; without one, newcomers wait in the
            // backlog until a connection leaves the list.
            const std::size_t oldest = evictable(0, true);
            if (oldest == waiting.size()) return;
            closeHeld(oldest);
        }
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int fd = ::accept4(listenSocket, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        // The white list is read again at each connection, so a changed setting applies to the
        // next one.
        refreshWhiteList();
        const std::uint32_t address = ntohl(peer.sin_addr.s_addr);
        const std::int64_t now = clock().nowNs();
        if (!whiteList.allows(address)) {
            refuseDenied(fd, address, now);
            continue;
        }
        if (heldFrom(address) >= ServerLimits::perAddressShare) {
            // One address has its share: its own oldest silent connection makes room, else it is
            // told to come back later.
            const std::size_t oldest = evictable(address, false);
            if (oldest == waiting.size()) {
                refuseBusy(fd);
                continue;
            }
            closeHeld(oldest);
        }
        auto c = std::make_unique<Connection>();
        c->socket = fd;
        c->address = address;
        c->sinceNs = now;
        // A request that came with the connection is read at once.
        receiveInto(*c, now);
        waiting.push_back(std::move(c));
    }
}

bool HttpServer::requestComplete(const Connection& c) {
    if (c.stage == Connection::Stage::Head) {
        return c.data.size() >= maxRequestBytes ||
               findHeaderEnd(reinterpret_cast<const char*>(c.data.data()), c.data.size(), 0) != 0;
    }
    return c.stage == Connection::Stage::Frames && frameComplete(c.data, c.fakeMode, requestBufferSize);
}

void HttpServer::receiveInto(Connection& c, std::int64_t now) {
    if (c.stage == Connection::Stage::Draining) {
        std::uint8_t drain[512];
        const ssize_t n = ::recv(c.socket, drain, sizeof drain, MSG_DONTWAIT);
        // A Draining connection's bytes are read and thrown away only so that the peer's close is
        // noticed. Zero bytes or a hard error marks it closed, and expireWaiting then closes it.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) c.peerClosed = true;
        return;
    }
    // In frame mode, a connection holds at most one byte less than the buffer size, matching
    // frameComplete's capacity test.
    const std::size_t limit = c.stage == Connection::Stage::Head ? maxRequestBytes : requestBufferSize - 1;
    if (c.data.size() < limit) {
        // Through a small buffer, so that what a connection holds grows only with what it sent.
        std::uint8_t piece[4096];
        // Example: with a limit of 32768 and 30000 bytes held, at most 2768 bytes are read here.
        const ssize_t n = ::recv(c.socket, piece, std::min(sizeof piece, limit - c.data.size()), MSG_DONTWAIT);
        if (n > 0) c.data.insert(c.data.end(), piece, piece + n);
        // EAGAIN, EWOULDBLOCK and EINTR only mean nothing more for now. n == 0 is the peer's
        // orderly close.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            c.peerClosed = true;
        } else if (n > 0 && c.firstByteNs < 0) {
            // firstByteNs switches expireWaiting from the idle timeout to the header or frame
            // timeout.
            c.firstByteNs = now;
        }
    }
    // A head cut short by the client's end is served as it stands, as before.
    if (!c.ready && (requestComplete(c) || (c.peerClosed && c.stage == Connection::Stage::Head && !c.data.empty()))) {
        c.ready = true;
        c.readyNs = now;
    }
}

void HttpServer::takeReturned(std::int64_t now) {
    std::vector<ConnectionPtr> back;
    {
        std::lock_guard lock(returnedMutex);
        back.swap(returned);
    }
    for (auto& c : back) {
        // Timers restart at the return, so the timeouts count from the end of the worker's turn.
        c->sinceNs = now;
        c->ready = false;
        c->firstByteNs = c->data.empty() ? -1 : now;
        if (c->stage == Connection::Stage::Draining) {
            std::size_t draining = 0;
            for (const auto& w : waiting) draining += w->stage == Connection::Stage::Draining ? 1 : 0;
            // With maxDraining connections already lingering, a further one is closed at once
            // instead of waiting for its client.
            if (draining >= ServerLimits::maxDraining) {
                ::close(c->socket);
                continue;
            }
            // The worker half-closed it after a reply. It lingers until lingerTimeout or the
            // client's close.
            c->untilNs = now + ns(config.limits.lingerTimeout);
        } else if (requestComplete(*c)) {
            // The client sent its next message with the last one.
            c->ready = true;
            c->readyNs = now;
        }
        waiting.push_back(std::move(c));
    }
}

void HttpServer::resumeParked(std::int64_t now) {
    content::InstanceAccess* instance = host.instanceAccess();
    for (auto& c : waiting) {
        if (c->stage != Connection::Stage::Parked || c->ready) continue;
        // takeInput is asked only for a connection parked on a view's input. Input that arrived
        // ends the pause early.
        const bool inputCame = c->inputView >= 0 && instance != nullptr && instance->takeInput(c->inputView);
        if (now < c->untilNs && !inputCame) continue;
        // With replay set, a worker serves the stored path again through serveResumed. Otherwise
        // the pause only delays the saved next stage.
        if (c->replay) {
            c->ready = true;
            c->readyNs = now;
        } else {
            // A pause only: the connection goes on as after any request.
            c->stage = c->after;
            c->sinceNs = now;
            c->firstByteNs = c->data.empty() ? -1 : now;
            if (requestComplete(*c)) {
                c->ready = true;
                c->readyNs = now;
            }
        }
    }
}

void HttpServer::handOver() {
    for (;;) {
        // The connection that has waited longest since it became ready goes first.
        std::size_t next = waiting.size();
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            // The earliest readyNs goes first; on a tie the lower index wins.
            if (waiting[i]->ready && (next == waiting.size() || waiting[i]->readyNs < waiting[next]->readyNs)) next = i;
        }
        if (next == waiting.size()) return;
        Slot* free = nullptr;
        for (auto& slot : slots) {
            if (!slot->busy.load()) {
                free = slot.get();
                break;
            }
        }
        // With no free worker, ready connections stay in the list. After busyWait, expireWaiting
        // answers them with the busy page.
        if (free == nullptr) return;
        ConnectionPtr c = std::move(waiting[next]);
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(next));
        // Workers send blocking, and SO_SNDTIMEO bounds each send by sendTimeout. Example: 2500 ms
        // gives 2 s and 500000 µs.
        setNonBlocking(c->socket, false);
        const timeval sendTimeout{static_cast<time_t>(config.limits.sendTimeout.count() / 1000),
                                  static_cast<suseconds_t>((config.limits.sendTimeout.count() % 1000) * 1000)};
        ::setsockopt(c->socket, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        {
            std::lock_guard lock(free->socketMutex);
            // The connection is stored before busy and the event are set, so the woken worker
            // finds it.
            free->connection = std::move(c);
        }
        free->busy = true;
        free->event.set();
    }
}

void HttpServer::expireWaiting() {
    const std::int64_t now = clock().nowNs();
    const ServerLimits& limits = config.limits;
    for (std::size_t i = waiting.size(); i-- > 0;) {
        Connection& c = *waiting[i];
        using Stage = Connection::Stage;
        if (c.ready) {
            // A ready connection that no worker took within busyWait.
            if (now - c.readyNs >= ns(limits.busyWait)) {
                // A request gets the busy page; a WebSocket's message has no such answer.
                if (c.stage != Stage::Head) {
                    closeHeld(i);
                    continue;
                }
                const int fd = c.socket;
                waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
                // The connection is removed from waiting first; refuseBusy then closes its socket.
                refuseBusy(fd);
            }
            continue;
        }
        // peerClosed ends any stage except Parked.
        bool expired = c.peerClosed;
        switch (c.stage) {
            case Stage::Head:
                // A head cut off by the time limit is not served: a slow client gets nothing.
                expired = expired || (c.firstByteNs < 0 ? now - c.sinceNs >= ns(limits.idleTimeout)
                                                        : now - c.firstByteNs >= ns(limits.headerTimeout));
                break;
            case Stage::Frames:
                expired = expired || (c.firstByteNs < 0 ? now - c.sinceNs >= ns(limits.webSocketIdle)
                                                        : now - c.firstByteNs >= ns(limits.frameTimeout));
                if (expired && !c.peerClosed && !c.fakeMode) {
                    // The bare close frame, as a failed read of a frame ends a WebSocket.
                    constexpr std::uint8_t bareClose[2] = {0x88, 0x00};
                    // MSG_DONTWAIT keeps the listener from blocking on a slow peer. The result is
                    // ignored, since the socket is closed just after.
                    [[maybe_unused]] const ssize_t n = ::send(c.socket, bareClose, 2, MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                break;
            case Stage::Parked:
                expired = false;  // its time is its own; a stop ends it
                break;
            case Stage::Draining:
                // A lingering connection goes at its deadline even if the client keeps it open.
                expired = expired || now >= c.untilNs;
                break;
        }
        if (expired) closeHeld(i);
    }
}

void HttpServer::refuseDenied(int socket, std::uint32_t address, std::int64_t now) {
    // The page goes out at once, unasked: a client outside the list costs neither a worker nor
    // the reading of its head. Its connection is then held until it closes, like any reply.
    std::string page;
    page.reserve(1200);
    page.append(deniedHead).append(deniedOpen).append(deniedHelp).append(deniedAddressOpen);
    page.append(formatIpv4(address)).append(deniedAddressClose).append(deniedClose);
    // A single send that does not block; SHUT_WR then tells the client that the page is complete.
    [[maybe_unused]] const ssize_t n = ::send(socket, page.data(), page.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(socket, SHUT_WR);
    std::size_t draining = 0;
    for (const auto& w : waiting) draining += w->stage == Connection::Stage::Draining ? 1 : 0;
    if (draining >= ServerLimits::maxDraining) {
        ::close(socket);
        return;
    }
    auto c = std::make_unique<Connection>();
    c->socket = socket;
    c->address = address;
    c->stage = Connection::Stage::Draining;
    c->sinceNs = now;
    c->untilNs = now + ns(config.limits.lingerTimeout);
    waiting.push_back(std::move(c));
}

void HttpServer::refuseBusy(int socket) {
    [[maybe_unused]] const ssize_t n = ::send(socket, busyReply.data(), busyReply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(socket, SHUT_WR);
    std::uint8_t drain[512];
    // Unread bytes are drained before the close, since closing a socket with unread data makes TCP
    // reset the connection, which can discard the reply.
    while (::recv(socket, drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
    ::close(socket);
}

void HttpServer::closeHeld(std::size_t i) {
    ::close(waiting[i]->socket);
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
}

// ---- workers ----

void HttpServer::workerLoop(Slot& slot) {
    while (!stopFlag.load()) {
        // Wakes on handOver's set or on stop's. A stop finds no connection in the slot, or sees
        // stopFlag at the top of the loop.
        slot.event.wait();
        Connection* c = nullptr;
        {
            std::lock_guard lock(slot.socketMutex);
            // Read under the mutex that stop() holds while shutting sockets down. The pointer
            // stays valid during the turn, because only this worker thread resets it while busy is
            // set.
            c = slot.connection.get();
        }
        if (c == nullptr) continue;  // woken by stop
        serveTurn(slot, *c);
        endTurn(slot, *c);
    }
}

void HttpServer::serveTurn(Slot& slot, Connection& c) {
    slot.channel.attach(c.socket);
    switch (c.stage) {
        case Connection::Stage::Head: return serveHead(slot, c);
        case Connection::Stage::Frames: return serveFrame(slot, c);
        case Connection::Stage::Parked: return serveResumed(slot, c);
        case Connection::Stage::Draining: return;
    }
}

void HttpServer::endTurn(Slot& slot, Connection& c) {
    // The connection is kept only when no stop is under way, every send went through and the
    // client has not closed.
    bool keep = !stopFlag.load() && !slot.channel.sendFailed() && !c.peerClosed;
    if (keep && c.stage == Connection::Stage::Draining) {
        // Half-close and let the client read the reply to its end before the socket goes.
        keep = slot.channel.sentAny();
        if (keep) ::shutdown(c.socket, SHUT_WR);
    }
    ConnectionPtr done;
    {
        std::lock_guard lock(slot.socketMutex);
        done = std::move(slot.connection);
    }
    if (!keep) {
        ::close(done->socket);
    } else {
        // Back to non-blocking for the listener's reads.
        setNonBlocking(done->socket, true);
        std::lock_guard lock(returnedMutex);
        returned.push_back(std::move(done));
    }
    // busy is cleared only after the connection left the slot, so handOver never overwrites a
    // connection still in use.
    slot.busy = false;
    // Wakes the listener to take back the connection and to hand over ready ones to this slot.
    wakeListener();
}

RouteRequest HttpServer::routeFor(Slot& slot, const Connection& c) {
    RouteRequest route;
    route.slot = slot.index;
    route.crossSite = c.crossSite;
    route.clientAddress = c.address;
    route.reply = &slot.reply;
    route.webSocketMode = c.webSocket;
    route.fakeMode = c.fakeMode;
    route.canPark = true;
    return route;
}

void HttpServer::routeAndPark(Connection& c, RouteRequest& route, Connection::Stage next) {
    const ParkRequest park = requestRouter->serve(route);
    // No pause was asked for, so the connection goes straight on to `next`.
    if (!park.asked()) {
        c.stage = next;
        return;
    }
    if (!park.replay && next == Connection::Stage::Draining) {
        // A plain reply has gone in full: a pause after it would only hold its close.
        c.stage = next;
        return;
    }
    c.stage = Connection::Stage::Parked;
    // The pause ends at untilNs, or earlier when input for inputView arrives (see resumeParked).
    c.untilNs = clock().nowNs() + ns(park.wait);
    c.inputView = park.inputView;
    c.replay = park.replay;
    c.after = next;
    if (park.replay) {
        // A copy, so the path outlives this turn's buffers, which the next turn reuses.
        c.pendingPath.assign(route.path);
        c.sessionId = park.sessionId;
        c.view = park.view;
    }
}

void HttpServer::serveHead(Slot& slot, Connection& c) {
    SocketChannel& channel = slot.channel;
    slot.reply.startConnection(false);
    char* text = reinterpret_cast<char*>(slot.request.get());
    // Copied into the slot's buffer with a NUL behind it, which the parser takes as the end of a
    // line and of a token. The buffer must therefore hold maxRequestBytes + 1 bytes.
    const std::size_t received = std::min(c.data.size(), maxRequestBytes);
    std::memcpy(text, c.data.data(), received);
    text[received] = '\0';
    const std::size_t headEnd = findHeaderEnd(text, received, 0);
    // Draining is the default outcome. Every early return below leaves the connection to linger
    // after its reply, or to be closed at once when peerClosed is set.
    c.stage = Connection::Stage::Draining;

    HttpRequest request;
    if (!parseHttpRequest(std::string_view(text, received), request)) {
        c.peerClosed = true;  // nothing to say: closed at once
        return;
    }
    if (request.keyTooLong) {
        slot.reply.sendError(400, "BAD REQUEST", "WebSocket key too long");
        return;
    }
    const bool upgrade = !request.webSocketKey.empty();
    // Cross-site upgrades and fake-mode requests are refused outright. Plain requests go on, with
    // crossSite passed to the router.
    if ((upgrade || request.fakeMode) && request.crossSite) {
        slot.reply.sendError(403, "FORBIDDEN", "Cross-site request refused");
        return;
    }
    c.crossSite = request.crossSite;
    if (!upgrade && !request.fakeMode) {
        RouteRequest route = routeFor(slot, c);
        route.path = request.path;
        routeAndPark(c, route, Connection::Stage::Draining);
        return;
    }
    if (upgrade) {
        const std::string reply = webSocketHandshakeReply(request.webSocketKey);
        channel.send(reply.data(), reply.size());
    }
    c.webSocket = upgrade;
    c.fakeMode = request.fakeMode;
    // What came behind the head is the first frame, or part of it.
    const std::size_t used = headEnd != 0 ? headEnd : received;
    c.data.erase(c.data.begin(), c.data.begin() + static_cast<std::ptrdiff_t>(std::min(used, c.data.size())));
    c.stage = Connection::Stage::Frames;
}

void HttpServer::serveFrame(Slot& slot, Connection& c) {
    SocketChannel& channel = slot.channel;
    slot.reply.startConnection(c.webSocket);
    HeldBytes source(c.data);
    const FrameReader::Result frame = FrameReader::read(source, slot.request.get(), requestBufferSize, c.fakeMode);
    // Only what the reader consumed is removed; a following frame stays for the next turn.
    c.data.erase(c.data.begin(), c.data.begin() + static_cast<std::ptrdiff_t>(source.consumed()));
    if (!frame.reply.empty()) channel.send(frame.reply.data(), frame.reply.size());
    // A close or a refused frame ends the WebSocket: the connection drains after any reply the
    // reader produced.
    if (frame.kind == FrameReader::Kind::Close || frame.kind == FrameReader::Kind::Refused) {
        c.stage = Connection::Stage::Draining;
        return;
    }
    c.stage = Connection::Stage::Frames;
    if (frame.kind == FrameReader::Kind::Message) {
        RouteRequest route = routeFor(slot, c);
        route.path = frame.message;
        routeAndPark(c, route, Connection::Stage::Frames);
    }
}

void HttpServer::serveResumed(Slot& slot, Connection& c) {
    slot.reply.startConnection(c.webSocket);
    RouteRequest route = routeFor(slot, c);
    // Moved out and cleared, so a later park without replay finds no stale path.
    const std::string path = std::move(c.pendingPath);
    c.pendingPath.clear();
    route.path = path;
    route.resumed = true;
    route.sessionId = c.sessionId;
    route.view = c.view;
    // Reset before routing, so only a new park request sets them again.
    c.replay = false;
    c.inputView = -1;
    // The stage saved at parking, Draining or Frames, is where the connection goes if the route
    // does not park it again.
    routeAndPark(c, route, c.after);
}

}  // namespace kestrava::web

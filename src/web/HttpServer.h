#pragma once

#include "platform/AutoResetEvent.h"
#include "platform/SteadyClock.h"
#include "web/JsonRoute.h"
#include "web/ReplyOutput.h"
#include "web/ObjectsJsRoute.h"
#include "web/Router.h"
#include "web/ServerHost.h"
#include "web/ServerLimits.h"
#include "web/ServerMutex.h"
#include "web/SessionTable.h"
#include "web/SocketChannel.h"
#include "web/UpdateRoute.h"
#include "web/WhiteList.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrava::model { class InstanceTable; }

namespace kestrava::web {

// The web server of an instance: one listener thread that accepts connections on the web port
// and ten workers that serve requests. A worker is busy only while a request is ready to serve:
// the listener holds every connection that waits (a request head still arriving, a WebSocket
// between its messages, a request whose session step waits for input or after a refusal, a
// reply being taken to its close) and hands it to a free worker once a whole request head or
// WebSocket frame has come, or its wait is over. A worker serves that one request (or message)
// under the server mutex and the instance's Model lock and gives the connection back. A client
// outside the white list gets the access-denied page from the listener itself, unread.
//
// Ownership: the listener owns the listening socket and every connection it holds; a worker owns
// the connection it was handed until it gives it back or closes it. stop() only shuts sockets down.
class HttpServer {
public:
    struct Config {
        std::int32_t instanceIndex = 0;
        std::uint16_t port = 8080;  // 0: the server does not listen
        std::string bindAddress = "0.0.0.0";
        bool anyPort = false;       // bind port 0 and let the system choose (see boundPort())
        ServerLimits limits;
        // Times every limit and the reopening of the socket.
        const kestrava::platform::SteadyClock* clock = &kestrava::platform::realSteadyClock();
    };

    static constexpr std::size_t requestBufferSize = 32'896;  // a request head, a NUL and room for a frame
    static constexpr auto reopenDelay = std::chrono::seconds(60);

    HttpServer(ServerHost& host, kestrava::model::InstanceTable& table);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Parses the white list, starts the workers and then the listener; the first opening of the
    // socket happens here, so the port is known on return (false: not listening yet, retried
    // every 60 s). Call once.
    bool start(const Config& config);
    // Ends every thread: sockets are shut down, threads joined. Safe to call more than once.
    void stop();

    std::uint16_t boundPort() const { return listeningPort.load(); }
    // Later parts of the web interface plug their routes in before start().
    Router& router() { return *requestRouter; }
    // The web sessions; all free after start().
    SessionTable& sessionTable() { return sessions; }

private:
    struct Slot;
    // A connection and what the server knows of it between its requests.
    struct Connection {
        enum class Stage {
            Head,      // the request head is arriving
            Frames,    // a WebSocket (or fixed-record) connection between its messages
            Parked,    // a request waits for input or time, without a worker
            Draining,  // the reply has gone (write side shut down); the client's close is awaited
        };
        int socket = -1;
        std::uint32_t address = 0;
        Stage stage = Stage::Head;
        bool webSocket = false;  // the handshake has been answered: replies are frames
        bool fakeMode = false;   // fixed records without a handshake
        bool crossSite = false;
        std::vector<std::uint8_t> data;  // received and not yet served
        std::int64_t sinceNs = 0;        // accepted, or given back by a worker
        std::int64_t firstByteNs = -1;   // the pending head or frame began
        bool ready = false;              // a whole head or frame is there, or a wait is over
        std::int64_t readyNs = 0;
        bool peerClosed = false;
        // Parked: until when, for which view's input, and what then.
        std::int64_t untilNs = 0;
        int inputView = -1;
        bool replay = false;       // route `pendingPath` again, resumed
        Stage after = Stage::Frames;  // without a replay: the stage to go on in
        std::string pendingPath;
        std::int32_t sessionId = -1;
        int view = -1;
    };
    using ConnectionPtr = std::unique_ptr<Connection>;

    const kestrava::platform::SteadyClock& clock() const { return *config.clock; }
    bool openListener();
    void closeListener();
    void listenLoop();
    void acceptConnections();
    void refreshWhiteList();
    std::size_t held() const;
    std::size_t heldFrom(std::uint32_t address) const;
    std::size_t evictable(std::uint32_t address, bool anyAddress) const;
    bool canAccept() const;
    void receiveInto(Connection& c, std::int64_t now);
    static bool requestComplete(const Connection& c);
    void takeReturned(std::int64_t now);
    void resumeParked(std::int64_t now);
    std::int64_t nextTimerNs(std::int64_t now) const;
    void handOver();
    void expireWaiting();
    void refuseDenied(int socket, std::uint32_t address, std::int64_t now);
    void refuseBusy(int socket);
    void closeHeld(std::size_t i);
    void wakeListener();

    void workerLoop(Slot& slot);
    void serveTurn(Slot& slot, Connection& c);
    void serveHead(Slot& slot, Connection& c);
    void serveFrame(Slot& slot, Connection& c);
    void serveResumed(Slot& slot, Connection& c);
    void routeAndPark(Connection& c, RouteRequest& route, Connection::Stage next);
    void endTurn(Slot& slot, Connection& c);
    RouteRequest routeFor(Slot& slot, const Connection& c);

    ServerHost& host;
    kestrava::model::InstanceTable& table;
    Config config;
    std::atomic<bool> stopFlag{false};
    bool started = false;
    ServerMutex serverMutex;
    std::unique_ptr<Router> requestRouter;
    SessionTable sessions;
    std::unique_ptr<ObjectsJsRoute> objectsJsRoute;
    std::unique_ptr<UpdateRoute> updateRoute;
    std::unique_ptr<JsonRoute> jsonRoute;

    // Listener state (listener thread only, after start).
    int listenSocket = -1;
    int wakeFd = -1;
    std::atomic<std::uint16_t> listeningPort{0};
    std::vector<ConnectionPtr> waiting;
    std::mutex returnedMutex;
    std::vector<ConnectionPtr> returned;  // given back by the workers
    std::string whiteListCopy;
    WhiteList whiteList;
    std::thread listenerThread;

    std::array<std::unique_ptr<Slot>, ServerLimits::workerCount> slots;
};

}  // namespace kestrava::web

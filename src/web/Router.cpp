/*
 * Routes each plain HTTP request or WebSocket message to a plugged RouteHandler. classify picks
 * the route from the path. serve first refuses what the mode or a cross-site connection may not
 * have, then runs the handler's pre-lock step, then takes the server mutex and the instance's
 * Model lock and hands both, with the Model, to the handler. Between messages the only shared
 * state is the handler array filled by plug, plus the instance index and wait set by configure,
 * both done before the first message.
 */
#include "web/Router.h"

#include "model/InstanceModelLock.h"

using kestrava::model::InstanceModelLock;
using kestrava::model::InstanceTable;

namespace kestrava::web {

namespace {

// substr clamps to the path's length, so a path shorter than the word compares unequal instead of
// throwing.
bool startsWith(std::string_view path, std::string_view word) { return path.substr(0, word.size()) == word; }

// Replies that exist only as plain HTTP.
bool plainOnly(Router::Route route) {
    // Only Update, Json and NotFound may arrive as WebSocket messages; every other route, Static
    // included, gets the 400 reply there.
    return route != Router::Route::Update && route != Router::Route::Json && route != Router::Route::NotFound;
}

// The two routes that change the model are refused when a page of another site opened the
// connection.
bool changesState(Router::Route route) { return route == Router::Route::Update || route == Router::Route::Json; }

}  // namespace

// Exact paths come before the prefixes that would also take them, so "/log" redirects while
// "/logs" fails every earlier test and lands in Static, and "/objects.jsx" counts as ObjectsJs.
Router::Route Router::classify(std::string_view path) {
    if (path == "/websocket") return Route::WebSocketPath;
    if (path == "/log") return Route::LogRedirect;
    if (path == "/log/") return Route::LogList;
    if (startsWith(path, "/log/")) return Route::LogFile;
    if (startsWith(path, "/objects.js")) return Route::ObjectsJs;
    if (startsWith(path, "/update")) return Route::Update;
    if (startsWith(path, "/json")) return Route::Json;
    if (startsWith(path, "/favicon.ico")) return Route::Favicon;
    if (startsWith(path, "/")) return Route::Static;
    return Route::NotFound;
}

Router::Router(ServerMutex& serverMutex_, InstanceTable& table_, std::int32_t instanceIndex_,
               std::chrono::milliseconds serverWait_)
    : serverMutex(serverMutex_), table(table_), instanceIndex(instanceIndex_), serverWait(serverWait_) {}

void Router::configure(std::int32_t instanceIndex_, std::chrono::milliseconds serverWait_) {
    instanceIndex = instanceIndex_;
    serverWait = serverWait_;
}

void Router::plug(Route route, RouteHandler* handler) {
    // An index at or past count is ignored, so the array is never written out of bounds; plugging
    // a null handler makes the route answer 404 again.
    if (route < Route::count) handlers[static_cast<std::size_t>(route)] = handler;
}

// The request is a copy, so whatever beforeLocks writes into it lives only for this call; a parked
// request's session outcome leaves through the returned ParkRequest.
ParkRequest Router::serve(RouteRequest request) {
    ReplyOutput& reply = *request.reply;
    const Route route = classify(request.path);
    if (request.webSocketMode && plainOnly(route)) {
        reply.sendError(400, "BAD REQUEST", "Not available over WebSocket");
        return {};
    }
    if (request.crossSite && changesState(route)) {
        reply.sendError(403, "FORBIDDEN", "Cross-site request refused");
        return {};
    }
    RouteHandler* handler = handlers[static_cast<std::size_t>(route)];
    if (handler != nullptr && !handler->beforeLocks(request)) {
        // Answered or parked before the locks: the park request goes back with the session and
        // view attached, so a resumed pass skips the lookup; an unasked park (wait 0) holds
        // nothing.
        ParkRequest park = request.park;
        park.sessionId = request.sessionId;
        park.view = request.view;
        return park;
    }

    // Locks in this order, released in reverse by the destructors: only what was taken.
    ServerLock serverLock(serverMutex, serverWait);
    if (!serverLock.owns()) {
        reply.sendError(500, "SERVER ERROR", "500 Server error");
        return {};
    }
    InstanceModelLock modelLock(table, instanceIndex);
    // No Model for this instance: the message goes unanswered, and the server lock is released by
    // its destructor on return.
    if (!modelLock) return {};
    request.model = modelLock.model();
    // These point at locals of this call, so a handler may release them early but must not keep
    // them past serve.
    request.serverLock = &serverLock;
    request.modelLock = &modelLock;

    // These two are answered here even when a handler is plugged for them.
    switch (route) {
        case Route::WebSocketPath:
            reply.sendPlain("HTTP/1.0 500 NO WEBSOCKETS\r\n\r\n");
            return {};
        case Route::LogRedirect:
            reply.sendPlain("HTTP/1.0 302 Found\r\nLocation: /log/\r\n\r\n");
            return {};
        default:
            break;
    }
    if (handler != nullptr) {
        handler->serve(request);
        return {};
    }
    reply.sendError(404, "NOT FOUND", "Page not found");
    return {};
}

}  // namespace kestrava::web

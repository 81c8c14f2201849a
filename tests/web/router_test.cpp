/*
 * Tests the Router on its own: how classify maps a request path to a route and what built-in and
 * unplugged routes answer. It also checks how serve takes and gives back its two locks, the
 * ServerMutex and the InstanceTable's model for slot 0. The fixture serves a path through a
 * ReplyOutput over a RecordingSink, with flags for WebSocket mode and a cross-site origin, and
 * returns the recorded bytes as text.
 */
#include "ScriptedSource.h"
#include "model/InstanceTable.h"
#include "model/Model.h"
#include "web/Router.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using kestrava::model::InstanceTable;
using kestrava::model::Model;

namespace {

using kestrava::web::ReplyOutput;
using kestrava::web::RouteRequest;
using kestrava::web::Router;
using kestrava::web::ServerMutex;
using webtest::RecordingSink;

// Matching is case-sensitive. /websocket, /log and /log/ must match exactly, and anything longer
// under /log/ is a file. The other named routes match by prefix, so /objects.jsx and /updateX
// still count. A path without a leading slash is not found, and any other slash path falls through
// to Static.
TEST(Router, ClassifiesByTheFixedChain) {
    using R = Router::Route;
    struct {
        const char* path;
        R route;
    } cases[] = {
        {"/websocket", R::WebSocketPath}, {"/websocket/", R::Static},   {"/websocket?x", R::Static},
        {"/log", R::LogRedirect},         {"/LOG", R::Static},          {"/logs", R::Static},
        {"/log/", R::LogList},            {"/log//", R::LogFile},       {"/log/?q", R::LogFile},
        {"/objects.js", R::ObjectsJs},    {"/objects.js?-1", R::ObjectsJs}, {"/objects.jsx", R::ObjectsJs},
        {"/update-1/", R::Update},        {"/updateX", R::Update},      {"/json5/", R::Json},
        {"/favicon.ico?v=2", R::Favicon}, {"/", R::Static},             {"/modern/app.js", R::Static},
        {"", R::NotFound},                {"*", R::NotFound},           {"update", R::NotFound},
    };
    for (const auto& c : cases) EXPECT_EQ(Router::classify(c.path), c.route) << c.path;
}

class RouterFixture : public testing::Test {
protected:
    void SetUp() override { table.registerModel(0, &model); }
    void TearDown() override { table.unregisterModel(0); }

    std::string serve(const std::string& path, bool webSocket = false, bool crossSite = false) {
        RecordingSink sink;
        ReplyOutput out(sink);
        out.startConnection(webSocket);
        RouteRequest r;
        r.path = path;
        r.webSocketMode = webSocket;
        r.crossSite = crossSite;
        r.reply = &out;
        router.serve(r);
        return sink.text();
    }

    InstanceTable table;
    Model model;
    ServerMutex mutex;
    // The last argument bounds how long serve waits for the server mutex before answering 500.
    Router router{mutex, table, 0, std::chrono::milliseconds(50)};
};

TEST_F(RouterFixture, AnswersTheFixedRoutesAndNotFound) {
    // Built-in answers: /websocket asked over plain HTTP gets a 500, and /log redirects to the
    // listing.
    EXPECT_EQ(serve("/websocket"), "HTTP/1.0 500 NO WEBSOCKETS\r\n\r\n");
    EXPECT_EQ(serve("/log"), "HTTP/1.0 302 Found\r\nLocation: /log/\r\n\r\n");
    const std::string notFound =
        "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html\r\nAccess-Control-Allow-Origin: *\r\n\r\nPage not found";
    // Routes of later parts answer 404 until they are plugged in.
    for (const char* path : {"", "*", "/log/", "/objects.js", "/update-1/", "/json-1/", "/index.html"}) {
        EXPECT_EQ(serve(path), notFound) << path;
    }
}

TEST_F(RouterFixture, PluggedRoutesServeUnderBothLocks) {
    // The probe records what the router hands a plugged handler while the handler runs.
    struct Probe : kestrava::web::RouteHandler {
        void serve(RouteRequest& r) override {
            sawModel = r.model;
            sawServerLock = r.serverLock != nullptr && r.serverLock->owns();
            r.reply->sendPlain("ok");
        }
        Model* sawModel = nullptr;
        bool sawServerLock = false;
    } probe;
    // Plugging Static makes /index.html, a 404 in the test above, reach the probe.
    router.plug(Router::Route::Static, &probe);
    EXPECT_EQ(serve("/index.html"), "ok");
    EXPECT_EQ(probe.sawModel, &model);
    EXPECT_TRUE(probe.sawServerLock);
    // Both locks are free again.
    EXPECT_TRUE(mutex.tryLockFor(std::chrono::milliseconds(0)));
    mutex.unlock();
    EXPECT_NE(table.lockInstanceModel(0), nullptr);
    table.unlock();
}

TEST_F(RouterFixture, WebSocketMessagesGetFramesOnly) {
    // A 404 as one binary frame with the code in front.
    const std::string nf = serve("nothing", true);
    ASSERT_GE(nf.size(), 4u);
    EXPECT_EQ(static_cast<unsigned char>(nf[0]), 0x82);
    EXPECT_EQ(nf.substr(2, 2), std::string("\x01\x94", 2));
    // A route that has only a plain HTTP form answers with an error frame, never plain text.
    for (const char* path : {"/websocket", "/log", "/index.html"}) {
        const std::string r = serve(path, true);
        ASSERT_GE(r.size(), 4u) << path;
        EXPECT_EQ(static_cast<unsigned char>(r[0]), 0x82) << path;
        EXPECT_EQ(r.find("HTTP/"), std::string::npos) << path;
    }
}

TEST_F(RouterFixture, RefusesStateChangesFromAnotherSite) {
    for (const char* path : {"/update-1/", "/json-1/"}) {
        // rfind at position 0 checks only that the reply starts with the 403 status line.
        EXPECT_EQ(serve(path, false, true).rfind("HTTP/1.0 403 FORBIDDEN\r\n", 0), 0u) << path;
    }
    // The redirect changes no state, so it is served to another site as well.
    EXPECT_EQ(serve("/log", false, true), "HTTP/1.0 302 Found\r\nLocation: /log/\r\n\r\n");
}

TEST_F(RouterFixture, NoModelNoReply) {
    // With no model in slot 0 nothing is written at all, and the server mutex is left free.
    table.unregisterModel(0);
    EXPECT_EQ(serve("/websocket"), "");
    EXPECT_TRUE(mutex.tryLockFor(std::chrono::milliseconds(0))) << "the server mutex was released";
    mutex.unlock();
}

TEST_F(RouterFixture, ServerMutexTimeOutGives500AndReleasesOnlyWhatWasTaken) {
    // The test thread holds the mutex, so serve's 50 ms wait for it runs out.
    ASSERT_TRUE(mutex.tryLockFor(std::chrono::milliseconds(0)));
    EXPECT_EQ(serve("/log"),
              "HTTP/1.0 500 SERVER ERROR\r\nContent-Type: text/html\r\nAccess-Control-Allow-Origin: *\r\n\r\n"
              "500 Server error");
    // The router did not release the mutex it never had: another thread still cannot take it.
    bool taken = true;
    // The check needs another thread, because the test's own thread owns the mutex.
    std::thread other([&] { taken = mutex.tryLockFor(std::chrono::milliseconds(0)); });
    other.join();
    EXPECT_FALSE(taken);
    mutex.unlock();
}

}  // namespace

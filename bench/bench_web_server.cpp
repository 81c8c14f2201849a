// Requests per second and latency percentiles of the web server on loopback, for a static page
// (a small fixed page in place of the static-file route) and for the router's fixed routes, with
// 1, 16 and 64 clients that each send one request per connection, as HTTP/1.0 clients do; and
// the latency of one client's static page beside a busy studio and a hostile neighbour (13
// polling browser pages, 7 idle WebSockets, 150 half-sent heads from outside the white list and
// 16 "/json" pollers whose every request waits out its input wait).
#include "model/InstanceTable.h"
#include "model/Model.h"
#include "web/HttpServer.h"
#include "web/content/InstanceAccess.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using kestrava::model::InstanceTable;
using kestrava::model::Model;
using kestrava::model::instanceTable;

namespace {

using Clock = std::chrono::steady_clock;

// An instance with no parameters whose input never comes: every "/update" and "/json" request
// waits its whole input wait.
class IdleInstance : public kestrava::web::content::InstanceAccess {
public:
    void waitForInput(int, std::chrono::milliseconds timeout) override { std::this_thread::sleep_for(timeout); }
    bool takeInput(int) override { return false; }
    void pause(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
    void diagnostic(std::string_view) override {}
    void forEachParam(Model&, const std::function<void(kestrava::params::Param&)>&) override {}
    kestrava::params::Param* findParam(Model&, std::int32_t) override { return nullptr; }
    void noteClientAddress(Model&, int, std::string_view) override {}
    void prepareForRedraw(Model&, int) override {}
    void processClientChanges(Model&) override {}
    void logOut(Model&, int) override {}
};

class BenchHost : public kestrava::web::ServerHost {
public:
    explicit BenchHost(std::string whiteList = "127.0.0.0/8", kestrava::web::content::InstanceAccess* instance = nullptr)
        : whiteList(std::move(whiteList)), instance(instance) {}
    std::string whiteListText() override { return whiteList; }
    void warn(std::string_view) override {}
    bool runGuarded(const char*, const std::function<void()>& body) override {
        body();
        return true;
    }
    kestrava::web::content::InstanceAccess* instanceAccess() override { return instance; }

private:
    std::string whiteList;
    kestrava::web::content::InstanceAccess* instance;
};

// A page of about 2 KB, as a small static file would be.
class SmallPage : public kestrava::web::RouteHandler {
public:
    SmallPage() : body(2048, 'x') {}
    void serve(kestrava::web::RouteRequest& r) override {
        r.reply->sendOkHeader("text/html; charset=UTF-8", true, false);
        r.reply->sendPlain(body);
    }
    std::string body;
};

// A connection to the server from `from` (a loopback address); -1 on failure.
int connectFrom(std::uint16_t port, std::uint32_t from = INADDR_LOOPBACK) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Everything until the server closes; the number of bytes.
std::size_t readToClose(int fd) {
    std::size_t got = 0;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return got;
        got += static_cast<std::size_t>(n);
    }
}

// One request on its own connection; the reply ends with the server's close. False on failure.
bool request(std::uint16_t port, const std::string& text, std::size_t expectAtLeast) {
    const int fd = connectFrom(port);
    if (fd < 0) return false;
    const bool ok = sendAll(fd, text);
    const std::size_t got = ok ? readToClose(fd) : 0;
    ::close(fd);
    return ok && got >= expectAtLeast;
}

// Percentiles of the latencies (microseconds), and the request rate, as counters.
void reportLatencies(benchmark::State& state, std::vector<double> all, double seconds, long failures) {
    std::sort(all.begin(), all.end());
    const auto pct = [&](double p) {
        return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<std::size_t>(p * all.size()))];
    };
    state.SetIterationTime(seconds);
    state.counters["req_per_s"] = static_cast<double>(all.size()) / seconds;
    state.counters["p50_us"] = pct(0.50);
    state.counters["p90_us"] = pct(0.90);
    state.counters["p99_us"] = pct(0.99);
    state.counters["failed"] = static_cast<double>(failures);
    // Checked after timing: every reply arrived whole.
    if (failures != 0) state.SkipWithError("some requests failed");
}

// Opens the server on a free loopback port; 0 (and the row skipped) when it could not.
std::uint16_t startOnLoopback(kestrava::web::HttpServer& server, benchmark::State& state, InstanceTable& table) {
    kestrava::web::HttpServer::Config config;
    config.bindAddress = "127.0.0.1";
    config.anyPort = true;
    if (!server.start(config)) {
        state.SkipWithError("the server did not open its socket");
        table.unregisterModel(0);
        return 0;
    }
    return server.boundPort();
}

void runLoad(benchmark::State& state, const std::string& path, std::size_t expectAtLeast) {
    const int clients = static_cast<int>(state.range(0));
    InstanceTable& table = instanceTable();
    Model model;
    table.registerModel(0, &model);
    BenchHost host;
    SmallPage page;
    kestrava::web::HttpServer server(host, table);
    server.router().plug(kestrava::web::Router::Route::Static, &page);
    const std::uint16_t port = startOnLoopback(server, state, table);
    if (port == 0) return;
    const std::string text = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<long> failures{0};
        std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                auto& mine = latencies[static_cast<std::size_t>(c)];
                while (!stop.load()) {
                    const auto t0 = Clock::now();
                    if (!request(port, text, expectAtLeast)) ++failures;
                    mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        stop = true;
        for (auto& t : threads) t.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::vector<double> all;
        for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
        reportLatencies(state, std::move(all), seconds, failures.load());
    }
    server.stop();
    table.unregisterModel(0);
}

// A masked client frame with a text payload (mask 0: the payload reads as sent).
std::string textFrame(const std::string& payload) {
    std::string f;
    f += static_cast<char>(0x81);
    f += static_cast<char>(0x80 | static_cast<int>(payload.size()));  // short paths only
    f.append(4, '\0');
    return f + payload;
}

// Reads one server frame whole; false when the connection ended first.
bool readFrame(int fd) {
    std::uint8_t head[10];
    if (::recv(fd, head, 2, MSG_WAITALL) != 2) return false;
    std::uint64_t n = head[1] & 0x7F;
    const int extra = n == 126 ? 2 : n == 127 ? 8 : 0;
    if (extra > 0) {
        if (::recv(fd, head + 2, static_cast<std::size_t>(extra), MSG_WAITALL) != extra) return false;
        n = 0;
        for (int i = 0; i < extra; ++i) n = n << 8 | head[2 + i];
    }
    std::string payload(n, '\0');
    return n == 0 || ::recv(fd, payload.data(), n, MSG_WAITALL) == static_cast<ssize_t>(n);
}

int openWebSocket(std::uint16_t port) {
    const int fd = connectFrom(port);
    if (fd < 0) return -1;
    sendAll(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    // The handshake reply ends with an empty line.
    std::string got;
    char c = 0;
    while (got.size() < 4 || got.compare(got.size() - 4, 4, "\r\n\r\n") != 0) {
        if (::recv(fd, &c, 1, 0) != 1) {
            ::close(fd);
            return -1;
        }
        got += c;
    }
    return fd;
}

// A new session's number, from the page script.
std::string openSession(std::uint16_t port) {
    const int fd = connectFrom(port);
    if (fd < 0) return "-1";
    sendAll(fd, "GET /objects.js HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    std::string script;
    char buf[8192];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) script.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    const std::size_t at = script.find("let GUI_INDEX = \"");
    return at == std::string::npos ? "-1" : script.substr(at + 17, script.find('"', at + 17) - at - 17);
}

// One client's static page, over and over, while the background of a busy studio and a hostile
// neighbour runs: 13 pages polling "/update" on their WebSockets, 7 idle WebSockets, 150 heads
// from an address outside the white list that never end, 16 "/json" pollers over plain HTTP.
void BM_StaticPageBesideABusyStudio(benchmark::State& state) {
    InstanceTable& table = instanceTable();
    Model model;
    table.registerModel(0, &model);
    IdleInstance instance;
    BenchHost host("127.0.0.1", &instance);
    SmallPage page;
    kestrava::web::HttpServer server(host, table);
    server.router().plug(kestrava::web::Router::Route::Static, &page);
    const std::uint16_t port = startOnLoopback(server, state, table);
    if (port == 0) return;
    std::atomic<bool> stop{false};
    std::vector<std::thread> background;
    std::vector<int> held;
    for (int i = 0; i < 13; ++i) {
        const std::string id = openSession(port);
        background.emplace_back([&, id] {
            const int fd = openWebSocket(port);
            while (fd >= 0 && !stop.load() && sendAll(fd, textFrame("/update" + id + "/")) && readFrame(fd)) {
            }
            if (fd >= 0) ::close(fd);
        });
    }
    for (int i = 0; i < 7; ++i) held.push_back(openWebSocket(port));
    for (int i = 0; i < 150; ++i) {
        const int fd = connectFrom(port, INADDR_LOOPBACK + 1);  // 127.0.0.2: not on the list
        if (fd >= 0) sendAll(fd, "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n");
        held.push_back(fd);
    }
    for (int i = 0; i < 16; ++i) {
        background.emplace_back([&] {
            while (!stop.load()) request(port, "GET /json-1/ HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", 1);
        });
    }
    const std::string text = "GET /About.html HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    for (auto _ : state) {
        std::vector<double> latencies;
        long failures = 0;
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(3)) {
            const auto t0 = Clock::now();
            if (!request(port, text, 2048)) ++failures;
            latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        reportLatencies(state, std::move(latencies), std::chrono::duration<double>(Clock::now() - start).count(),
                        failures);
    }
    stop = true;
    server.stop();
    for (auto& t : background) t.join();
    for (int fd : held) {
        if (fd >= 0) ::close(fd);
    }
    table.unregisterModel(0);
}

void BM_StaticPage(benchmark::State& state) { runLoad(state, "/index.html", 2048); }
void BM_FixedRedirect(benchmark::State& state) { runLoad(state, "/log", 39); }
void BM_FixedRefusal(benchmark::State& state) { runLoad(state, "/websocket", 30); }

BENCHMARK(BM_StaticPage)->Arg(1)->Arg(16)->Arg(64)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FixedRedirect)->Arg(1)->Arg(16)->Arg(64)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FixedRefusal)->Arg(1)->Arg(16)->Arg(64)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_StaticPageBesideABusyStudio)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

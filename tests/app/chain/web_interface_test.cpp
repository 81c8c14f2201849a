// The encoder program with the fake sound card: its web interface answers on the port of its
// options, applies the white list, shows its settings rows to the pages, and the program ends
// promptly on SIGTERM while connections are open; remote control reads and sets its declared
// settings, which reach its sender and its settings file. Clients use loopback addresses only.
#include "audio/soundcard/CompositeTestSignal.h"
#include "net/UdpReceiver.h"
#include "support/FreePort.h"
#include "support/WaitUntil.h"
#include "support/TempDir.h"
#include "web/LoopbackClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cctype>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using kestrava::audio::soundcard::CompositeTestSignal;

namespace {

using namespace std::chrono_literals;
using webtest::LoopbackClient;

// A port that was free a moment ago.
class EncoderProgram {
public:
    EncoderProgram(const kestrava::test::TempDir& home, const std::string& signal, std::uint16_t port,
                   const std::string& whiteList) {
        pid = ::fork();
        if (pid == 0) {
            ::setenv("XDG_CONFIG_HOME", (home.str() + "/config").c_str(), 1);
            ::setenv("XDG_STATE_HOME", (home.str() + "/state").c_str(), 1);
            const std::string portText = std::to_string(port);
            ::execl(KESTRAVA_ENCODER_PATH, "kestrava-encoder", "--fake-input", signal.c_str(), "--web-port",
                    portText.c_str(), "--web-whitelist", whiteList.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~EncoderProgram() {
        if (pid > 0 && !ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Waits at most `limit` for the program to end; its exit status, or -1.
    int waitEnd(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    pid_t pid = -1;
    bool ended = false;
};

std::string get(std::uint16_t port, const std::string& path, const char* from = "127.0.0.1") {
    LoopbackClient c(port, from);
    c.send("GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    return c.readAll(20s);
}

// The body of a plain HTTP reply.
std::string bodyOf(const std::string& reply) {
    const auto at = reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string{} : reply.substr(at + 4);
}

// A "/json" request as a client script sends it: the body URL-encoded.
nlohmann::json remote(std::uint16_t port, const std::string& body) {
    std::string path = "/json-1/";
    for (const char ch : body) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) != 0) {
            path += ch;
        } else {
            constexpr char hex[] = "0123456789ABCDEF";
            path += {'%', hex[c >> 4], hex[c & 15]};
        }
    }
    const std::string text = bodyOf(get(port, path));
    EXPECT_TRUE(nlohmann::json::accept(text)) << text;
    return nlohmann::json::parse(text, nullptr, false);
}

TEST(EncoderWebInterface, RemoteControlReadsAndSetsTheDeclaredSettings) {
    kestrava::test::TempDir home;
    const std::string signal = home.str() + "/sine.f32";
    {
        // A 1 kHz sine at half of full scale, a whole number of periods long.
        std::vector<float> samples(192000);
        for (std::size_t n = 0; n < samples.size(); ++n) {
            samples[n] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(n) / 192000.0));
        }
        std::ofstream(signal, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
    }
    const std::uint16_t port = kestrava::test::freeListenPort();
    EncoderProgram program(home, signal, port, "");
    ASSERT_GT(program.pid, 0);
    std::string script;
    for (const auto until = kestrava::test::programStartLimit(); script.empty() && std::chrono::steady_clock::now() < until;) {
        script = bodyOf(get(port, "/objects.js?-1"));
        if (script.empty()) std::this_thread::sleep_for(50ms);
    }
    // The destination rows, the list of them and the displays, with their widget types.
    for (const char* entry : {"T[4217]=13;", "T[4317]=11;", "T[4417]=10;", "T[4653]=12;", "T[8300]=11;",
                              "T[4316]=13;", "T[4416]=11;", "T[6998]=25;", "T[10252]=1;", "T[10251]=2;",
                              "T[11086]=19;", "T[11030]=21;"}) {
        EXPECT_NE(script.find(entry), std::string::npos) << entry;
    }
    EXPECT_EQ(bodyOf(get(port, "/json-1/")), "{  }\n");
    EXPECT_EQ(bodyOf(get(port, "/json-1/%7D")), "{ \"ERROR_TOO_MANY_CLOSING_BRACKETS\" }\n");
    EXPECT_EQ(remote(port, R"({"64999":{}})")["64999"], "ERROR_UNKNOWN_ID");

    // Destination 0 set by remote control: the values echo, and packets arrive.
    nettest::UdpReceiver receiver(AF_INET, "127.0.0.1");
    ASSERT_TRUE(receiver.ok());
    auto reply = remote(port, R"({"4317":{"new_value":"127.0.0.1"},"4417":{"new_value":")" + receiver.portText() +
                                  R"("},"4217":{"new_value":"1"}})");
    EXPECT_EQ(reply["4317"]["value"], "127.0.0.1");
    EXPECT_EQ(reply["4417"]["value"], receiver.portText());
    EXPECT_EQ(reply["4217"]["value"], "1");
    EXPECT_TRUE(receiver.receive(30000).has_value()) << "no packet from the destination set by remote control";

    // A description with a backslash, a tab and an accent is kept and answered as JSON.
    const std::string name = "west \\ zone\tcaf\xC3\xA9";
    EXPECT_EQ(remote(port, R"({"8300":{"new_value":")" + name + R"("}})")["8300"]["value"], name);
    EXPECT_EQ(remote(port, R"({"8300":{}})")["8300"]["value"], name);

    // The level of the half-scale input.
    const auto level = remote(port, R"({"10252":{}})")["10252"];
    ASSERT_TRUE(level.contains("value")) << level;
    EXPECT_NEAR(std::stof(level["value"].get<std::string>()), 0.5f, 0.03f);
    EXPECT_NEAR(std::stof(level["value_db"].get<std::string>()), -6.02f, 0.6f);

    // Saved when the program stops.
    ASSERT_EQ(::kill(program.pid, SIGTERM), 0);
    EXPECT_EQ(program.waitEnd(90s), 0);
    std::ifstream in(home.str() + "/config/Kestrava_Encoder.ini", std::ios::binary);
    const std::string saved(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(saved.find("\r\nCorvix Kestrava IP 0=127.0.0.1\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nCorvix Kestrava Enabled 0=1\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nCorvix Kestrava Port 0=" + receiver.portText() + "\r\n"), std::string::npos);
}

TEST(EncoderWebInterface, ServesOnItsPortAndStopsPromptlyOnSigterm) {
    kestrava::test::TempDir home;
    const std::string signal = home.str() + "/signal.f32";
    {
        CompositeTestSignal generator(192000);
        std::vector<float> samples(192000);
        generator.generate(samples.data(), samples.size());
        std::ofstream(signal, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
    }
    const std::uint16_t port = kestrava::test::freeListenPort();
    EncoderProgram program(home, signal, port, "");
    ASSERT_GT(program.pid, 0);

    // The interface comes up on the option's port once start-up is done.
    std::string reply;
    for (const auto until = kestrava::test::programStartLimit(); reply.empty() && std::chrono::steady_clock::now() < until;) {
        reply = get(port, "/websocket");
        if (reply.empty()) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(reply, "HTTP/1.0 500 NO WEBSOCKETS\r\n\r\n");
    EXPECT_EQ(get(port, "/log"), "HTTP/1.0 302 Found\r\nLocation: /log/\r\n\r\n");
    // With the empty white list only 127.0.0.1 is let in.
    EXPECT_NE(get(port, "/", "127.0.0.2").find("Your IP address is: 127.0.0.2"), std::string::npos);

    // The pages see the program's settings rows: the script declares them, and "/json" answers
    // the web port's row with the option's value.
    const std::string script = get(port, "/objects.js");
    EXPECT_NE(script.find("T[525]="), std::string::npos);
    EXPECT_NE(script.find("T[4317]="), std::string::npos);
    const std::string entry = get(port, "/json-1/%7B%22525%22%3A%7B%7D%7D");
    EXPECT_NE(entry.find("\"525\": { "), std::string::npos) << entry;
    EXPECT_NE(entry.find("\"" + std::to_string(port) + "\""), std::string::npos) << entry;

    // SIGTERM with a WebSocket and idle connections open.
    LoopbackClient ws(port);
    ws.send("GET / HTTP/1.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    EXPECT_NE(ws.readExactly(203).find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos);
    std::vector<std::unique_ptr<LoopbackClient>> idle;
    for (int i = 0; i < 5; ++i) idle.push_back(std::make_unique<LoopbackClient>(port));
    // A stop that waited for its connections would be held by the WebSocket, which no time-out
    // closes for two minutes; the limit only keeps a hang from eating the run, however slow the
    // machine (a sanitizer build on two loaded cores).
    ASSERT_EQ(::kill(program.pid, SIGTERM), 0);
    EXPECT_EQ(program.waitEnd(90s), 0);
}

}  // namespace

// The encoder program with the fake sound card: its web interface answers on the port of its
// options, applies the white list, shows its settings rows to the pages, and the program ends
// promptly on SIGTERM while connections are open; remote control reads and sets its declared
// settings, which reach its sender and its settings file. Clients use loopback addresses only.
#include "EncoderProgram.h"
#include "SignalFile.h"
#include "net/UdpReceiver.h"
#include "support/FileText.h"
#include "support/FreePort.h"
#include "support/ScratchHome.h"
#include "web/LoopbackClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>

#include <chrono>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kestrava::test::EncoderProgram;
using webtest::LoopbackClient;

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
    kestrava::test::ScratchHome home;
    const std::string signal = home.str() + "/sine.f32";
    {
        // A 1 kHz sine at half of full scale, a whole number of periods long.
        std::vector<float> samples(192000);
        for (std::size_t n = 0; n < samples.size(); ++n) {
            samples[n] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(n) / 192000.0));
        }
        kestrava::test::writeSignalFile(signal, samples);
    }
    const std::uint16_t port = kestrava::test::freeListenPort();
    EncoderProgram program(home, signal, {"--web-port", std::to_string(port), "--web-whitelist", ""});
    ASSERT_TRUE(program.waitForWeb(port));
    const std::string script = bodyOf(get(port, "/objects.js?-1"));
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
    EXPECT_EQ(program.stop(), 0);
    const std::string saved = kestrava::test::fileText(EncoderProgram::settingsFile(home));
    EXPECT_NE(saved.find("\r\nCorvix Kestrava IP 0=127.0.0.1\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nCorvix Kestrava Enabled 0=1\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nCorvix Kestrava Port 0=" + receiver.portText() + "\r\n"), std::string::npos);
}

TEST(EncoderWebInterface, ServesOnItsPortAndStopsPromptlyOnSigterm) {
    kestrava::test::ScratchHome home;
    const std::string signal = home.str() + "/signal.f32";
    kestrava::test::writeSignalFile(signal, kestrava::test::compositeTestSecond());
    const std::uint16_t port = kestrava::test::freeListenPort();
    EncoderProgram program(home, signal, {"--web-port", std::to_string(port), "--web-whitelist", ""});

    // The interface comes up on the option's port once start-up is done.
    ASSERT_TRUE(program.waitForWeb(port));
    EXPECT_EQ(get(port, "/websocket"), "HTTP/1.0 500 NO WEBSOCKETS\r\n\r\n");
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
    EXPECT_EQ(program.stop(90s), 0);
}

}  // namespace

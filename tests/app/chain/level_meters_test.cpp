// The encoder program with the fake sound card playing the composite test signal: its level
// meters, read as a client without a session reads them through "/update", show the signal's
// pilot at 9 % of full scale.
#include "EncoderProgram.h"
#include "SignalFile.h"
#include "support/FreePort.h"
#include "support/ScratchHome.h"
#include "support/WaitUntil.h"
#include "web/LoopbackClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The reply words of a forced "/update" group for one widget (empty until the program answers).
std::vector<std::uint16_t> updateWords(std::uint16_t port, int id) {
    char group[16];
    std::snprintf(group, sizeof group, "%X", id | (1 << 16));
    webtest::LoopbackClient c(port);
    c.send("GET /update-1/" + std::string(group) + "/ HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string reply = c.readAll(20s);
    const auto body = reply.find("\r\n\r\n");
    std::vector<std::uint16_t> words;
    if (body == std::string::npos) return words;
    for (std::size_t i = body + 4; i + 1 < reply.size(); i += 2)
        words.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(reply[i]) |
                                                   static_cast<unsigned char>(reply[i + 1]) << 8));
    return words;
}

}  // namespace

TEST(EncoderLevelMeters, ShowThePilotOfTheTestSignal) {
    kestrava::test::ScratchHome home;
    const std::string signal = home.str() + "/signal.f32";
    kestrava::test::writeSignalFile(signal, kestrava::test::compositeTestSecond());
    const std::uint16_t port = kestrava::test::freeListenPort();
    kestrava::test::EncoderProgram program(home, signal, {"--web-port", std::to_string(port)});
    ASSERT_TRUE(program.waitForWeb(port));

    // The pilot meter (10690): six header words, then main, second, limit, median, colour and an
    // empty error text, then the end word. Polled until a window of input has been measured.
    constexpr int pilotMeter = 10690;
    std::vector<std::uint16_t> words;
    for (const auto until = kestrava::test::programStartLimit(); std::chrono::steady_clock::now() < until;) {
        words = updateWords(port, pilotMeter);
        if (words.size() == 13 && words[6] > 0 && words[6] != 0xFFFF) break;  // 0xFFFF: nothing measured yet
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(words.size(), 13u);
    EXPECT_EQ(words[0], 5);  // DISPLAYONE
    EXPECT_EQ(words[3], pilotMeter);
    EXPECT_EQ(words[12], 9999);
    // 9 % of full scale: 0.09 x 16384 = 1475.
    EXPECT_NEAR(words[6], 1475, 30);
    EXPECT_EQ(words[7], 0xFFFF);
}

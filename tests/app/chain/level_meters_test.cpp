// The encoder program with the fake sound card playing the composite test signal: its level
// meters, read as a client without a session reads them through "/update", show the signal's
// pilot at 9 % of full scale.
#include "audio/soundcard/CompositeTestSignal.h"
#include "support/FreePort.h"
#include "support/WaitUntil.h"
#include "support/TempDir.h"
#include "web/LoopbackClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using kestrava::audio::soundcard::CompositeTestSignal;

namespace {

using namespace std::chrono_literals;

// The program, ended with SIGKILL when the test is done.
struct Program {
    Program(const kestrava::test::TempDir& home, const std::string& signal, std::uint16_t port) {
        pid = ::fork();
        if (pid == 0) {
            ::setenv("XDG_CONFIG_HOME", (home.str() + "/config").c_str(), 1);
            ::setenv("XDG_STATE_HOME", (home.str() + "/state").c_str(), 1);
            const std::string portText = std::to_string(port);
            ::execl(KESTRAVA_ENCODER_PATH, "kestrava-encoder", "--fake-input", signal.c_str(), "--web-port",
                    portText.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Program() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
};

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
    Program program(home, signal, port);
    ASSERT_GT(program.pid, 0);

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

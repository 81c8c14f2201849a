// The encoder program and its settings file: the shipped first-run settings make it send to a
// loopback receiver, "--web-port" is saved and kept across a restart, and the listen tool counts
// packets and gaps. Receivers bind to port 0 or to a port that was free a moment ago.
#include "EncoderProgram.h"
#include "SignalFile.h"
#include "model/SettingsText.h"
#include "net/UdpReceiver.h"
#include "support/FileText.h"
#include "support/FreePort.h"
#include "support/ScratchHome.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using kestrava::test::EncoderProgram;
using kestrava::test::fileText;

// A scratch home with a second of the test signal for the fake sound card.
struct Home {
    kestrava::test::ScratchHome dir;
    std::string signal = dir.str() + "/signal.f32";
    std::string settings = EncoderProgram::settingsFile(dir);
    Home() { kestrava::test::writeSignalFile(signal, kestrava::test::compositeTestSecond()); }
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

TEST(SettingsProgram, TheShippedFirstRunSettingsSendToLoopbackPort8854) {
    const std::string shipped = fileText(KESTRAVA_SOURCE_DIR "/config/run-settings.ini");
    kestrava::model::SectionMap m;
    ASSERT_GT(kestrava::model::parseIniText(shipped, m), 0u);
    auto& encoder = m["Corvix Kestrava Encoder"];
    EXPECT_EQ(encoder["Corvix Kestrava Enabled 0"], "1");
    EXPECT_EQ(encoder["Corvix Kestrava IP 0"], "127.0.0.1");
    EXPECT_EQ(encoder["Corvix Kestrava Port 0"], "8854");

    // The same file with the receiver's own port in place of 8854, as a first run finds it.
    Home home;
    nettest::UdpReceiver receiver(AF_INET, "127.0.0.1");
    ASSERT_TRUE(receiver.ok());
    const std::string initial = home.dir.str() + "/run-settings.ini";
    kestrava::test::writeFile(initial, replaced(shipped, "Port 0=8854", "Port 0=" + receiver.portText()));
    EncoderProgram program(home.dir, home.signal,
                           {"--initial-settings", initial, "--web-port", std::to_string(kestrava::test::freeListenPort())});
    ASSERT_TRUE(program.started());
    int frames = 0;
    for (int i = 0; i < 200 && frames < 20; ++i) {
        const auto d = receiver.receive(30000);
        if (!d) break;
        if (d->bytes.size() >= 2 && (d->bytes[1] & 0x80) == 0) ++frames;
    }
    EXPECT_GE(frames, 20);
    EXPECT_EQ(program.stop(), 0);
    // The copy is now the instance's own file (written in full by the encoder, mode 0600).
    const std::string saved = fileText(home.settings);
    EXPECT_NE(saved.find("\r\nCorvix Kestrava IP 0=127.0.0.1\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nCorvix Kestrava Enabled 0=1\r\n"), std::string::npos);
}

TEST(SettingsProgram, TheWebPortOptionIsSavedAndKeptAcrossARestart) {
    Home home;
    const std::uint16_t port = kestrava::test::freeListenPort();
    {
        EncoderProgram program(home.dir, home.signal, {"--web-port", std::to_string(port)});
        ASSERT_TRUE(program.waitForWeb(port));
        EXPECT_EQ(program.stop(), 0);
    }
    const std::string saved = fileText(home.settings);
    EXPECT_NE(saved.find("[Web interface]\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nPort=" + std::to_string(port) + "\r\n"), std::string::npos) << saved;
    // Without the option the saved port counts.
    EncoderProgram again(home.dir, home.signal);
    EXPECT_TRUE(again.waitForWeb(port));
    EXPECT_EQ(again.stop(), 0);
    EXPECT_EQ(fileText(home.settings), saved);
}

namespace {

// A frame packet of codec version 3 from the header layout: version, flags 0, then most
// significant bit first the level flag (0), the 32-bit position and the 16-bit sample count.
std::vector<std::uint8_t> framePacket(std::uint32_t position, std::uint16_t count) {
    std::vector<std::uint8_t> p(9 + 20, 0);
    p[0] = 3;
    const std::uint64_t bits = (std::uint64_t{position} << 16) | count;  // 48 bits after the flag
    for (int i = 0; i < 48; ++i) {
        if ((bits >> (47 - i)) & 1u) {
            const int at = 16 + 1 + i;
            p[static_cast<std::size_t>(at / 8)] |= static_cast<std::uint8_t>(0x80u >> (at % 8));
        }
    }
    return p;
}

}  // namespace

TEST(SettingsProgram, ListenCountsPacketsAndReportsGaps) {
    const std::uint16_t port = kestrava::test::freeListenPort();  // the same number is very likely free for UDP too
    const std::string command =
        std::string(KESTRAVA_TOOL_PATH) + " listen --host 127.0.0.1 --port " + std::to_string(port) + " --seconds 2";
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[512];
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    ASSERT_EQ(std::string(line), "listening on 127.0.0.1 port " + std::to_string(port) + "\n");

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<std::vector<std::uint8_t>> packets = {framePacket(4294965256u, 2040), framePacket(0, 2040),
                                                      framePacket(6120, 2040), {3, 0x80, 0, 0, 0, 0, 0, 0}, {3}};
    for (const auto& p : packets) {
        ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    ::close(fd);
    std::string text;
    while (std::fgets(line, sizeof line, out) != nullptr) text += line;
    EXPECT_EQ(::pclose(out), 0);
    // Position 2^32 - 2040 is followed by 0 (no gap across the wrap); 2040 and 4080 are missing.
    EXPECT_NE(text.find("gap: position 2040 expected, 6120 received (4080 samples)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("total: 5 packets, 1 not readable, 1 gaps\n"), std::string::npos) << text;
    EXPECT_NE(text.find("3 frames, 1 recovery"), std::string::npos) << text;
}

namespace {

// The shipped settings with destination 0 on a port that marks them.
std::string markedSettings() {
    return replaced(fileText(KESTRAVA_SOURCE_DIR "/config/run-settings.ini"), "Port 0=8854", "Port 0=8857");
}

bool holdsMarkedDestination(const std::string& text) {
    return text.find("Corvix Kestrava IP 0=127.0.0.1\r\n") != std::string::npos &&
           text.find("Corvix Kestrava Port 0=8857\r\n") != std::string::npos;
}

// Every file in the settings folder whose name starts with the settings file's, by its name.
std::vector<std::string> companions(const Home& home) {
    std::vector<std::string> names;
    const auto base = std::filesystem::path(home.settings).filename().string();
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(home.settings).parent_path())) {
        if (e.path().filename().string().starts_with(base)) names.push_back(e.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Starts the program on `home` with a web port, waits until it answers and stops it.
void startAndStop(const Home& home) {
    const std::uint16_t port = kestrava::test::freeListenPort();
    EncoderProgram program(home.dir, home.signal, {"--web-port", std::to_string(port)});
    ASSERT_TRUE(program.waitForWeb(port));
    EXPECT_EQ(program.stop(), 0);
}

}  // namespace

TEST(SettingsProgram, AValidFileWithTwentyMegabytesAppendedKeepsItsDestinations) {
    Home home;
    std::string text = markedSettings();
    std::string junk;
    for (int i = 0; junk.size() < (20u << 20); ++i) junk += "junk line " + std::to_string(i) + " = \x01\xff\r\n";
    kestrava::test::writeFile(home.settings, text + junk);
    startAndStop(home);
    // Loaded and saved again (the web port option saves at once), without the junk.
    const std::string saved = fileText(home.settings);
    EXPECT_TRUE(holdsMarkedDestination(saved));
    EXPECT_LT(saved.size(), 1u << 20);
}

TEST(SettingsProgram, GarbageIsSetAsideAndTheBackupLoaded) {
    Home home;
    const std::string garbage("\x7f\x45\x4c\x46\x02\x01=\x01\0\0\n\xff\xfe\xfd", 14);
    kestrava::test::writeFile(home.settings, garbage);
    kestrava::test::writeFile(home.settings + ".bak", markedSettings());
    startAndStop(home);
    EXPECT_TRUE(holdsMarkedDestination(fileText(home.settings)));
    const auto files = companions(home);
    const auto aside = std::find_if(files.begin(), files.end(),
                                    [](const std::string& f) { return f.find(".unreadable-") != std::string::npos; });
    ASSERT_NE(aside, files.end());
    EXPECT_EQ(fileText(*aside), garbage);
}

TEST(SettingsProgram, ASecondEncoderOnTheSameInstanceExitsAndTouchesNoFile) {
    // The port in the file, not as an option: the option would save the file once started.
    Home home;
    const std::uint16_t port = kestrava::test::freeListenPort();
    kestrava::test::writeFile(home.settings, markedSettings() + "[Web interface]\r\nPort=" + std::to_string(port) + "\r\n");
    EncoderProgram first(home.dir, home.signal);
    ASSERT_TRUE(first.waitForWeb(port));
    EXPECT_EQ(fileText(home.settings + ".lock"), std::to_string(first.processId()) + "\n");
    const std::string settings = fileText(home.settings);
    const auto files = companions(home);

    const std::string output = home.dir.str() + "/second.out";
    EncoderProgram second(home.dir, home.signal, {"--web-port", std::to_string(kestrava::test::freeListenPort())},
                          output);
    EXPECT_EQ(second.waitForExit(2 * kestrava::test::patience), 3);
    EXPECT_NE(fileText(output).find("another encoder (process " + std::to_string(first.processId()) +
                                    ") runs with the settings file \"" + home.settings + "\""),
              std::string::npos)
        << fileText(output);
    EXPECT_EQ(fileText(home.settings), settings);
    EXPECT_EQ(companions(home), files);
    EXPECT_EQ(fileText(home.settings + ".lock"), std::to_string(first.processId()) + "\n");
    // The first one runs on; once it has stopped, the instance is free again.
    EXPECT_TRUE(first.waitForWeb(port));
    EXPECT_EQ(first.stop(), 0);
    startAndStop(home);
}

// The encoder program's start and end as an operator or a service manager sees them: the banner,
// an orderly stop on each of the four stop signals, and a fault signal that ends it with a
// failing status (so that a service manager restarts it).
#include "EncoderProgram.h"
#include "app/Application.h"
#include "SignalFile.h"
#include "support/FileText.h"
#include "support/FreePort.h"
#include "support/ScratchHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using kestrava::test::EncoderProgram;
using kestrava::test::fileText;

// A scratch home whose settings file names a free web port, and the program's output file.
struct SignalHome {
    kestrava::test::ScratchHome dir;
    std::string signal = dir.str() + "/signal.f32";
    std::string output = dir.str() + "/program.out";
    std::uint16_t port = kestrava::test::freeListenPort();
    SignalHome() {
        kestrava::test::writeSignalFile(signal, kestrava::test::compositeTestSecond());
        kestrava::test::writeFile(EncoderProgram::settingsFile(dir),
                                  "[Web interface]\r\nPort=" + std::to_string(port) + "\r\n");
    }
};

}  // namespace

TEST(ProgramSignals, EachStopSignalEndsTheProgramInOrder) {
    for (const int stopSignal : {SIGINT, SIGHUP, SIGQUIT, SIGTERM}) {
        const std::string name = ::strsignal(stopSignal);
        SignalHome home;
        EncoderProgram program(home.dir, home.signal, {}, home.output);
        ASSERT_TRUE(program.waitForWeb(home.port)) << name;
        EXPECT_EQ(program.stopWith(stopSignal), 0) << name;
        const std::string out = fileText(home.output);
        EXPECT_EQ(out.rfind("This is Kestrava ", 0), 0u) << name << ": " << out;
        const auto received = out.find("Received interrupt signal, shutting down");
        const auto stopping = out.find("Kestrava stopping.");
        EXPECT_NE(received, std::string::npos) << name << ": " << out;
        EXPECT_NE(stopping, std::string::npos) << name << ": " << out;
        EXPECT_LT(received, stopping) << name;
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// (A sanitizer build's program has the sanitizer's fault handler, which exits instead.)
TEST(ProgramSignals, AFaultSignalFromOutsideEndsTheProgramWithThatSignalAndNamesTheSender) {
    SignalHome home;
    EncoderProgram program(home.dir, home.signal, {}, home.output);
    ASSERT_TRUE(program.waitForWeb(home.port));
    EXPECT_EQ(program.stopWith(SIGSEGV), -1);
    EXPECT_EQ(program.signalled(), SIGSEGV);
    const std::string out = fileText(home.output);
    EXPECT_NE(out.find("(signal 11 from process " + std::to_string(::getpid()) + ", not a processor fault)"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Kestrava stopping."), std::string::npos);
}
#endif

TEST(ProgramSignals, TheServiceDoesNotRestartIntoASecondInstance) {
    const std::string unit = fileText(KESTRAVA_SOURCE_DIR "/packaging/kestrava-encoder.service");
    EXPECT_NE(unit.find("\nRestart=on-failure\n"), std::string::npos);
    EXPECT_NE(unit.find("\nRestartPreventExitStatus=" + std::to_string(kestrava::app::Application::exitInstanceInUse) +
                        "\n"),
              std::string::npos);
}

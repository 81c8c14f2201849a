/*
 * Runs a named task under the crash guard and checks the report it leaves. A body that throws, or
 * a fault signal once the fault reporter is installed, leads to a report. The report is written
 * into ErrorState's shared text buffer and to stderr, and it marks the process crashed. run
 * returns whether the body finished. repeat enters the body again after each exception.
 * reportException picks the report's layout from the exception code. Because ErrorState is global,
 * every fixture test starts and ends with it reset.
 */
#include "platform/CrashGuard.h"
#include "platform/ErrorState.h"
#include "platform/ProgramVersion.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace CrashGuard = kestrava::platform::CrashGuard;
namespace ErrorState = kestrava::platform::ErrorState;
namespace ProgramVersion = kestrava::platform::ProgramVersion;

namespace {

struct CrashGuardFixture : testing::Test {
    // Resetting at both ends keeps one test's crash mark and report text from leaking into the
    // next test.
    void SetUp() override { ErrorState::reset(); }
    void TearDown() override { ErrorState::reset(); }
    static std::string text() { return ErrorState::errorText; }
};

TEST_F(CrashGuardFixture, AnExceptionInAGuardedTaskIsReportedAndMarksTheProcessCrashed) {
    // The guard prints the report to stderr as well, so stderr is captured to compare it with the
    // buffer.
    testing::internal::CaptureStderr();
    const bool completed = CrashGuard::run("Model AutoSave", [] { throw std::runtime_error("disk gone"); });
    const std::string printed = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(completed);
    EXPECT_EQ(ErrorState::errorState, ErrorState::Crashed);
    EXPECT_TRUE(ErrorState::crashFlag);
    const std::string report = text();
    // rfind with start 0 can only match at position 0, so this is a prefix check.
    EXPECT_EQ(report.rfind("Model AutoSave\n(Exception 0xe06d7363 at address 0x", 0), 0u) << report;
    EXPECT_NE(report.find("Offset-info: 0x"), std::string::npos) << report;
    EXPECT_TRUE(report.ends_with(", version " + ProgramVersion::versionText() + ".\n")) << report;
    EXPECT_EQ(printed.rfind(report, 0), 0u);
    // The exception's own message reaches stderr; the buffered report is only required to start
    // with the task name and end with the version.
    EXPECT_NE(printed.find("disk gone"), std::string::npos);
}

TEST_F(CrashGuardFixture, ABodyThatCompletesLeavesTheErrorStateAlone) {
    int runs = 0;
    EXPECT_TRUE(CrashGuard::run("LoadSts", [&] { ++runs; }));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ErrorState::errorState, ErrorState::Normal);
    // A body that returns normally writes no report, so the buffer stays empty.
    EXPECT_EQ(text(), "");
}

TEST_F(CrashGuardFixture, AGuardedWorkerLoopIsEnteredAgainAfterEachException) {
    testing::internal::CaptureStderr();
    int entries = 0;
    CrashGuard::repeat(
        "HTTP Worker",
        [&] {
            ++entries;
            if (entries < 3) throw std::logic_error("bad request");
        },
        [] { return true; });
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(entries, 3);
    std::size_t reports = 0;
    // Searching again from at + 1 skips the match just counted; two throws give two reports.
    for (auto at = printed.find("HTTP Worker\n"); at != std::string::npos; at = printed.find("HTTP Worker\n", at + 1)) {
        ++reports;
    }
    EXPECT_EQ(reports, 2u);
    // The crashed state stays after the worker finally returns normally.
    EXPECT_EQ(ErrorState::errorState, ErrorState::Crashed);
}

TEST_F(CrashGuardFixture, TheReportTakesTheFormOfItsExceptionCode) {
    using CrashGuard::ExceptionInfo;
    // For access violations the last two ExceptionInfo fields appear as the read/write flag and
    // the location. For example, {accessViolation, 0x401000, 1, 0x10} gives "read/write=1, r/w
    // location=0x10".
    const struct {
        ExceptionInfo info;
        std::string start;
        std::string part;
    } cases[] = {
        {{CrashGuard::accessViolation, 0x401000, 0, 0}, "HTTP Server\n(Exception 0xc0000005 at address 0x401000 of ",
         ", read/write=0, r/w location=0x0)\nOffset-info: 0x"},
        {{CrashGuard::accessViolation, 0x401000, 1, 0x10}, "HTTP Server\n(Exception 0xc0000005 at address 0x401000 of ",
         ", read/write=1, r/w location=0x10)\nOffset-info: 0x"},
        {{CrashGuard::integerDivideByZero, 0x401000, 0, 0}, "HTTP Server\n(Exception 0xc0000094 at address 0x401000 of ",
         ")\nOffset-info: 0x"},
        {{CrashGuard::moduleNotFound, 0x401000, 0, 0},
         "HTTP Server:\nRequired DLL file not found. Some functions will not work properly.\nAddress 0x401000 of ",
         ").\nOffset-info: 0x"},
        {{CrashGuard::procedureNotFound, 0x401000, 0, 0},
         "HTTP Server:\nDLL version mismatch (an unexpected DLL version was found).\nAddress 0x401000 of ",
         ").\nOffset-info: 0x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        testing::internal::CaptureStderr();
        CrashGuard::reportException("HTTP Server", c.info);
        // The stderr output is drained and dropped; only the buffer is checked.
        testing::internal::GetCapturedStderr();
        const std::string report = text();
        EXPECT_EQ(report.rfind(c.start, 0), 0u) << report;
        EXPECT_NE(report.find(c.part), std::string::npos) << report;
        EXPECT_TRUE(report.ends_with(".\n")) << report;
    }
}

TEST_F(CrashGuardFixture, ALongReportIsCutTo1023Characters) {
    // A 2000-character task name alone overflows the report buffer.
    const std::string longName(2000, 'n');
    testing::internal::CaptureStderr();
    CrashGuard::reportException(longName.c_str(), CrashGuard::ExceptionInfo{});
    testing::internal::GetCapturedStderr();
    // The text fills the buffer up to textSize - 1 characters and keeps the terminating null in
    // the last slot.
    EXPECT_EQ(std::strlen(ErrorState::errorText), ErrorState::textSize - 1);
    EXPECT_EQ(ErrorState::errorText[ErrorState::textSize - 1], '\0');
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A processor fault is reported with the running task's name, then ends the process with the
// original signal. (The sanitizers install fault handlers of their own, so this runs in the plain build.)
TEST(CrashGuardDeathTest, AProcessorFaultIsReportedThenReRaised) {
    // In gtest's threadsafe style the death child runs the test binary again instead of continuing
    // a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CrashGuard::installFaultReporter();
            CrashGuard::run("HTTP Worker", [] {
                // volatile keeps the store from being dropped, and the address comes back as "r/w
                // location=0x285" in the report.
                volatile std::uintptr_t unmapped = 0x285;
                *reinterpret_cast<volatile int*>(unmapped) = 1;
            });
        },
        testing::KilledBySignal(SIGSEGV),
        "HTTP Worker\n\\(Exception 0xc0000005 at address 0x[0-9a-f]+ of .*r/w location=0x285\\)\nOffset-info: 0x");
}

// A fault signal sent by a process (here this one) names the signal and its sender, not an
// address, and ends the process the same way.
TEST(CrashGuardDeathTest, ASentFaultSignalNamesItsSender) {
    // std::raise sends the signal from this process itself, so the report names a process id
    // instead of a faulting address.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CrashGuard::installFaultReporter();
            CrashGuard::run("HTTP Worker", [] { std::raise(SIGSEGV); });
        },
        testing::KilledBySignal(SIGSEGV), "HTTP Worker\n\\(signal 11 from process [0-9]+, not a processor fault\\)\n");
}
#endif

}  // namespace

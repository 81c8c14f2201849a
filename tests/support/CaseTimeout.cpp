// Linked into every test program. Where CTest runs a whole suite in one process (the sanitizer
// builds), its time-out would only name the suite; with KESTRAVA_TEST_CASE_TIMEOUT=<seconds> set, a
// case that runs longer stops the program with the case's name instead. A program run by hand is
// not watched.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

unsigned caseSeconds = 0;
char message[512];
std::size_t messageLength = 0;

extern "C" void caseTimedOut(int) {
    // Only async-signal-safe calls here: the message was written when the case started.
    const ssize_t written = write(STDERR_FILENO, message, messageLength);
    (void)written;
    _exit(124);
}

class CaseTimeout final : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo& info) override {
        const int length = std::snprintf(message, sizeof message,
                                         "\n*** %s.%s still running after %u s: stopped "
                                         "(KESTRAVA_TEST_CASE_TIMEOUT)\n",
                                         info.test_suite_name(), info.name(), caseSeconds);
        messageLength = length < 0 ? 0 : std::min(static_cast<std::size_t>(length), sizeof message - 1);
        alarm(caseSeconds);
    }

    void OnTestEnd(const testing::TestInfo&) override { alarm(0); }
};

const bool registered = [] {
    const char* seconds = std::getenv("KESTRAVA_TEST_CASE_TIMEOUT");
    if (seconds == nullptr)
        return false;
    caseSeconds = static_cast<unsigned>(std::strtoul(seconds, nullptr, 10));
    if (caseSeconds == 0)
        return false;
    struct sigaction action {};
    action.sa_handler = caseTimedOut;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    testing::UnitTest::GetInstance()->listeners().Append(new CaseTimeout);
    return true;
}();

}  // namespace

/*
 * Checks that SaveAndReboot calls the save callback, then runs "sync", waits 1000 ms and runs
 * "sudo reboot", all through a CommandRunner that records each step. A failed save runs no command
 * at all. A failed reboot command is logged and makes run return false.
 */
#include "support/CapturedLog.h"
#include "logging/Logger.h"
#include "model/SaveAndReboot.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using kestrava::test::CapturedLog;

namespace {

using kestrava::model::CommandRunner;
using kestrava::model::SaveAndReboot;

// Records every step in order; commands exit with the status the test gives them.
struct Steps : CommandRunner {
    int run(const char* command) override {
        log.push_back(command);
        const auto it = status.find(command);
        // Commands without a status set by the test exit 0, so only the ones the test names fail.
        return it == status.end() ? 0 : it->second;
    }
    std::vector<std::string> log;
    std::map<std::string, int> status;
};

TEST(SaveAndReboot, SavesThenFlushesWaitsAndRestarts) {
    Steps steps;
    SaveAndReboot action{[&] {
                             steps.log.push_back("save");
                             return true;
                         },
                         steps, [&](int ms) { steps.log.push_back("sleep " + std::to_string(ms)); }};
    EXPECT_TRUE(action.run());
    EXPECT_EQ(steps.log, (std::vector<std::string>{"save", "sync", "sleep 1000", "sudo reboot"}));
}

TEST(SaveAndRebootLog, FailuresAreLoggedAndAFailedSaveKeepsTheMachineUp) {
    kestrava::logging::Logger logger;
    const auto capture = CapturedLog::attach(logger);
    Steps steps;
    // Save and sync succeed here, yet the reboot's exit status 1 is enough to make run return
    // false.
    steps.status["sudo reboot"] = 1;
    bool saved = true;
    SaveAndReboot action{[&] { return saved; }, steps, [](int) {}, &logger};
    EXPECT_FALSE(action.run());  // refused: the program carries on
    EXPECT_EQ(steps.log, (std::vector<std::string>{"sync", "sudo reboot"}));

    steps.log.clear();
    // With the save failing, run stops before any command, so the log stays empty.
    saved = false;
    EXPECT_FALSE(action.run());
    EXPECT_TRUE(steps.log.empty());

    // Both failures must be in the captured log before the logger is stopped.
    ASSERT_TRUE(capture->waitFor("Command \"sudo reboot\" failed (1)"));
    ASSERT_TRUE(capture->waitFor("Settings could not be saved"));
    logger.stop();
}

}  // namespace

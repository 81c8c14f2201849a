/*
 * Unit tests of the standalone encoder controller over a fake engine that counts source starts and
 * stops, records sound-card builds and retargets, and captures the log. Each test builds a
 * controller in the fixture, posts sound-card choices and on/off states to it, and reads the
 * fake's counters only after finish() has stopped and joined the controller thread. State requests
 * posted before the thread acts are merged: it acts on the last one, and only when that differs
 * from the current state.
 */
#include "app/KestravaStandaloneEncoderController.h"
#include "app/SharedFftPlans.h"
#include "platform/RealFft.h"
#include "FakeEngineParts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using kestrava::app::EngineParts;
using kestrava::app::KestravaStandaloneEncoderController;
namespace SharedFftPlans = kestrava::app::SharedFftPlans;

using kestrava::model::InstancePaths;

using kestrava::app::InstanceContext;

namespace {

struct ControllerFixture : testing::Test {
    FakeEngine engine;
    EngineParts parts = engine.parts();
    InstanceContext config{192000, 2040};
    std::unique_ptr<KestravaStandaloneEncoderController> controller;

    void SetUp() override {
        parts.wireLogging(config, InstancePaths{});
        controller.reset(new KestravaStandaloneEncoderController(config, parts));
        ASSERT_NE(controller, nullptr);
    }
    // Ends the thread so that every request it was given has been acted on.
    void finish() {
        controller->requestStop();
        controller->joinThread();
    }
    // Counts captured lines that contain text anywhere in them; it stops the logger first, so call
    // it only once the logging under test is done.
    long logged(const std::string& text) {
        config.log.logger.stop();
        const auto lines = engine.log->texts();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
};

// Two enables queued before the thread runs give one start, and the repeated disable gives no
// second stop, so each counter ends at 1; the controller is also registered as the instance
// context's stop requester.
TEST_F(ControllerFixture, OnlyAChangeOfTheRequestedStateStartsOrStopsTheSource) {
    controller->setSoundcard(2);
    controller->postState(true);
    controller->postState(true);
    controller->startThread();
    ASSERT_TRUE(engine.waitForCalls(1));
    controller->postState(false);
    ASSERT_TRUE(engine.waitForCalls(2));
    controller->postState(false);
    finish();
    EXPECT_EQ(engine.starts, 1);
    EXPECT_EQ(engine.stops, 1);
    EXPECT_EQ(config.stopRequester.load(), controller.get());
}

// Enable then disable, both queued before the thread runs: only the last state is acted on, and it
// equals the initial off state, so nothing starts or stops.
TEST_F(ControllerFixture, RequestsPostedBeforeTheThreadWakesEndInTheLastState) {
    controller->setSoundcard(0);
    controller->postState(true);
    controller->postState(false);
    controller->startThread();
    finish();
    EXPECT_EQ(engine.starts, 0);
    EXPECT_EQ(engine.stops, 0);
}

// With no sound card chosen, enabling only logs the complaint, once; the later disable finds no
// source to stop.
TEST_F(ControllerFixture, EnablingWithoutASourceIsReportedAndDisablingThenDoesNothing) {
    controller->startThread();
    controller->postState(true);
    ASSERT_TRUE(engine.log->waitForCount(2));  // the start-up line, then the complaint
    controller->postState(false);
    finish();
    EXPECT_EQ(logged("Attempt to enable Kestrava without setting source mode!"), 1);
}

// Choosing 1 builds the source without a change line; each later choice, even a repeat of 4,
// reopens it and logs one Info line, so two identical lines are expected.
TEST_F(ControllerFixture, TheFirstChoiceBuildsTheSourceAndLaterOnesReopenIt) {
    controller->setSoundcard(1);
    EXPECT_EQ(engine.starts, 0);  // built, not started: enabling starts it
    controller->setSoundcard(4);
    controller->setSoundcard(4);  // the same device is reopened as well
    EXPECT_EQ(engine.soundcards, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(engine.retargets, (std::vector<std::int32_t>{4, 4}));
    config.log.logger.stop();
    using Line = std::pair<std::string, kestrava::logging::LogLevel>;
    std::vector<Line> changes;
    for (const auto& [level, text] : engine.log->snapshot()) {
        if (text.find("Changing soundcard") != std::string::npos) changes.emplace_back(text, level);
    }
    const Line line{"Changing soundcard to index 4", kestrava::logging::Info};
    EXPECT_EQ(changes, (std::vector<Line>{line, line}));
}

// The build for 5 fails but is still recorded; with no source left, 6 is built anew and only 7
// reopens.
TEST_F(ControllerFixture, AFailedBuildLeavesNoSourceAndTheNextChoiceTriesAgain) {
    engine.failAllocation = true;
    controller->setSoundcard(5);
    engine.failAllocation = false;
    controller->setSoundcard(6);
    controller->setSoundcard(7);
    EXPECT_EQ(engine.soundcards, (std::vector<std::int32_t>{5, 6}));
    EXPECT_EQ(engine.retargets, (std::vector<std::int32_t>{7}));
}

// The fake builds a source that is not a sound-card source; the second choice is refused with one
// complaint, no retarget and no change line.
TEST_F(ControllerFixture, ASourceOfAnotherKindIsLeftAlone) {
    engine.soundcardKind = false;
    controller->setSoundcard(1);
    controller->setSoundcard(2);
    EXPECT_EQ(engine.soundcards, (std::vector<std::int32_t>{1}));
    EXPECT_TRUE(engine.retargets.empty());
    EXPECT_EQ(logged("Attempt to change audio source mode not allowed for soundcard audio source"), 1);
    EXPECT_EQ(logged("Changing soundcard"), 0);
}

TEST_F(ControllerFixture, StopAndJoinAreSafeInAnyOrder) {
    controller->requestStop();  // before the thread: nothing
    controller->joinThread();   // no thread: returns at once
    controller->startThread();
    controller->requestStop();
    controller->requestStop();
    controller->joinThread();
    controller->joinThread();
    controller->postState(true);  // counted, never acted on
    EXPECT_EQ(engine.starts, 0);
}

// The fixture's controller already exists, so plans for every order from minOrder to maxOrder are
// present; the live count rises and falls with the second controller's scope and drops once more
// when the fixture's own controller is destroyed.
TEST_F(ControllerFixture, TheFirstControllerMakesTheSharedPlansForEveryOrder) {
    for (int order = kestrava::platform::RealFft::minOrder; order <= kestrava::platform::RealFft::maxOrder; ++order) {
        EXPECT_TRUE(kestrava::platform::RealFft::hasPlan(order)) << order;
    }
    const int before = SharedFftPlans::liveControllerCount();
    {
        KestravaStandaloneEncoderController second(config, parts);
        EXPECT_EQ(SharedFftPlans::liveControllerCount(), before + 1);
    }
    EXPECT_EQ(SharedFftPlans::liveControllerCount(), before);
    controller.reset();
    EXPECT_EQ(SharedFftPlans::liveControllerCount(), before - 1);
}

}  // namespace

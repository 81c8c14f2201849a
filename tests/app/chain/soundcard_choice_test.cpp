// The controller with the real sound-card source over the fake sound card: device changes reach
// the running stream, and the exit failure mode stops the controller through the instance context.
#include "support/WaitUntil.h"
#include "app/EngineParts.h"
#include "app/KestravaStandaloneEncoderController.h"
#include "audio/soundcard/FakeSoundcardBackend.h"
#include "audio/soundcard/PortaudioWrapper.h"
#include "app/InstanceContext.h"
#include "support/CapturedLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using kestrava::app::EngineParts;
using kestrava::app::KestravaStandaloneEncoderController;
using kestrava::app::engineParts;

using kestrava::app::InstanceContext;

using kestrava::audio::soundcard::FakeSoundcardBackend;
using kestrava::audio::soundcard::PortaudioWrapper;

namespace {

struct SoundcardChoice : testing::Test {
    InstanceContext config{192000, 2040};
    std::shared_ptr<kestrava::test::CapturedLog> log = std::make_shared<kestrava::test::CapturedLog>();
    // One device, index 0, that plays silence.
    PortaudioWrapper wrapper{std::make_unique<FakeSoundcardBackend>(&config.log.logger, config.values.sampleRate)};
    EngineParts parts = engineParts({&wrapper, false, {}});
    std::unique_ptr<KestravaStandaloneEncoderController> controller;

    void SetUp() override {
        config.log.logger.addSink(log);
        config.log.logger.enable();
        config.values.streamWaitSeconds = 0.02f;  // quick retries
        parts.startAudioLibrary(config);
        controller.reset(new KestravaStandaloneEncoderController(config, parts));
        ASSERT_NE(controller, nullptr);
        controller->startThread();
    }
    void TearDown() override {
        controller.reset();
        parts.stopAudioLibrary();
        config.log.logger.stop();
    }
};

TEST_F(SoundcardChoice, ADeviceChangeReachesTheRunningStream) {
    controller->setSoundcard(7);  // no such device
    controller->postState(true);
    ASSERT_TRUE(log->waitFor("Failed to open soundcard - attempt #1"));
    controller->setSoundcard(0);
    ASSERT_TRUE(log->waitFor("Successfully opened sound card"));
    EXPECT_EQ(log->count("Changing soundcard to index 0"), 1u);
    EXPECT_EQ(log->count("Running fake soundcard"), 1u);
    controller->postState(false);
    ASSERT_TRUE(log->waitFor("Encoder input stopped"));
    // Off, then on again on the device chosen last.
    controller->postState(true);
    ASSERT_TRUE(log->waitFor("Running fake soundcard", 2));
}

TEST_F(SoundcardChoice, TheExitFailureModeStopsTheControllerAfterFourFailedOpens) {
    controller->setSoundcard(7);
    controller->setSoundcardFailureMode(1);
    controller->postState(true);
    ASSERT_TRUE(log->waitFor("Exiting Kestrava because soundcard failed to open..."));
    // The stream's worker asked the controller to stop: its thread ends without help.
    controller->joinThread();
    EXPECT_EQ(log->count("Failed to open soundcard - attempt #"), 4u);
    EXPECT_EQ(log->count("Attempting to re-initialize soundcards"), 0u);
    // The input is still on but its worker has ended: choosing a card starts the worker again.
    controller->setSoundcard(0);
    ASSERT_TRUE(log->waitFor("Running fake soundcard"));
}

TEST_F(SoundcardChoice, WithoutTheExitModeAFailingCardIsRetriedAfterReinitialisingTheLibrary) {
    controller->setSoundcard(7);
    controller->postState(true);
    ASSERT_TRUE(log->waitFor("Attempting to re-initialize soundcards"));
    ASSERT_TRUE(log->waitFor("Failed to open soundcard - attempt #1", 2));
    EXPECT_EQ(log->count("Running fake soundcard"), 0u);  // never another device in its place
}

}  // namespace

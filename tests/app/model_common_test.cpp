/*
 * Builds a ModelCommon for several program names and checks three things: the name picks the
 * sample-rate variant, the default settings are in place, and the log, status and stop requester
 * are wired together. A second test checks how engineParts' histories attach to an
 * InstanceContext's sample hooks. The first test runs inside a scratch home because constructing
 * an instance creates settings folders. It reads the fake engine's log only after deleting the
 * instance.
 */
#include "app/ModelCommon.h"
#include "app/InstanceContext.h"
#include "logging/KestravaStatus.h"
#include "model/Model.h"
#include "FakeEngineParts.h"
#include "support/ScratchHome.h"

#include <gtest/gtest.h>

#include <algorithm>

using kestrava::app::EngineParts;
using kestrava::app::ModelCommon;
using kestrava::app::SampleHistories;
using kestrava::app::engineParts;

using kestrava::model::Model;

using kestrava::app::InstanceContext;
using kestrava::logging::KestravaStatus;

namespace {

using kestrava::settings::EncoderSettings;

TEST(ModelCommon, AFreshInstanceHasTheDefaultSettingsAndTheVariantOfItsName) {
    // A name containing 176.4k or 176400 selects the 176400 Hz variant with 1911-sample blocks;
    // encoder_176k matches neither and keeps the 192000 Hz default with 2040.
    const struct {
        const char* argv0;
        int sampleRate;
        int blockLength;
    } cases[] = {{"/opt/encoder_176.4k", 176400, 1911}, {"x176400y", 176400, 1911}, {"encoder_176k", 192000, 2040}};
    kestrava::test::ScratchHome home;  // the instances make their settings folders
    home.enter();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv0);
        FakeEngine engine;
        Model model;
        auto* common = new ModelCommon(&model, c.argv0, engine.parts());
        ASSERT_NE(common, nullptr);
        EXPECT_EQ(common->config->values.sampleRate, c.sampleRate);
        EXPECT_EQ(common->config->values.blockLength, c.blockLength);
        EXPECT_EQ(common->config->log.getStatus().get(), static_cast<KestravaStatus*>(common->status.get()));
        // The stop requester holds the address of this instance's own encoder controller.
        EXPECT_EQ(common->config->stopRequester.load(), &common->encoderInstance->encoderController());

        const EncoderSettings& s = *common->encoderSettings;
        EXPECT_EQ(s.sampleRate, c.sampleRate);
        EXPECT_EQ(s.totalBitrate, 0);
        EXPECT_FALSE(s.streamKeyPresent);
        EXPECT_TRUE(std::none_of(s.destinationOn.begin(), s.destinationOn.end(), [](bool on) { return on; }));
        EXPECT_TRUE(std::all_of(s.destinationPort.begin(), s.destinationPort.end(), [](int p) { return p == 8854; }));
        EXPECT_EQ(common->webPort, 8080);
        EXPECT_EQ(common->webWhiteList, "/0");
        EXPECT_TRUE(common->webEnabled);
        EXPECT_FALSE(common->lowBandwidthMode);
        EXPECT_FALSE(common->settingsLoaded);
        const std::int32_t interfaces = common->networkInterfaceCount();
        EXPECT_GE(interfaces, 1);  // loopback at least
        // Valid indices run below the count, so asking for the count itself returns the
        // placeholder entry.
        EXPECT_EQ(common->getNetworkInterface(interfaces).name, "Invalid index");

        delete common;  // stops the controller thread and the logger before anything is freed
        const auto lines = engine.log->texts();
        ASSERT_FALSE(lines.empty());
        // The first logged line names the chosen sample rate in Hz.
        EXPECT_NE(lines[0].find("sample rate " + std::to_string(c.sampleRate) + " Hz"), std::string::npos) << lines[0];
    }
}

}  // namespace

namespace {

TEST(EngineParts, TheHistoriesHangTheirTapsInSlotsZeroAndOne) {
    InstanceContext config{192000, 2040};
    const SampleHistories histories = engineParts().makeHistories(config);
    ASSERT_TRUE(histories.raw && histories.input);
    // makeHistories registers one tap per history, in sampleHooks slots 0 and 1, and the two
    // differ; every later slot stays empty, and only the input history has reader events.
    EXPECT_TRUE(config.sampleHooks[0] && config.sampleHooks[1]);
    EXPECT_NE(config.sampleHooks[0], config.sampleHooks[1]);
    EXPECT_FALSE(histories.raw->hasReaderEvents());
    EXPECT_TRUE(histories.input->hasReaderEvents());
    for (int slot = 2; slot < kestrava::audio::SampleHooks::count; ++slot) EXPECT_FALSE(config.sampleHooks[slot]);
}

}  // namespace

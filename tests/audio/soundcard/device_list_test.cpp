/*
 * Tests how PortaudioWrapper turns a scripted backend's devices into soundcard lists. A device is
 * listed for a direction only if it has a channel there and accepts the format there, under the
 * name "device (host API)"; devices on an unknown host API are logged and left out. The fixture's
 * build replaces the wrapper with one over a new device set, so each case starts fresh. Further
 * tests cover choosing a default input and finding devices by a fixed name or by their listed key.
 */
#include "audio/soundcard/PortaudioWrapper.h"
#include "support/CapturedLog.h"
#include "ScriptedAudioBackend.h"
#include "support/TestInstance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using kestrava::test::CapturedLog;

using kestrava::test::TestInstance;

using kestrava::audio::soundcard::PortaudioWrapper;
using kestrava::audio::soundcard::SoundcardEntry;

namespace {

using Device = ScriptedAudioBackend::Device;

struct DeviceListFixture : testing::Test {
    TestInstance config{192000, 2040};
    std::shared_ptr<CapturedLog> log = CapturedLog::attach(config.log.logger);
    ScriptedAudioBackend* backend = nullptr;
    std::unique_ptr<PortaudioWrapper> wrapper;

    // Each call creates and starts a fresh wrapper; the previous one is destroyed when wrapper is
    // reassigned.
    void build(std::vector<Device> devices) {
        auto scripted = std::make_unique<ScriptedAudioBackend>(
            std::vector<ScriptedAudioBackend::HostApi>{{"ALSA", paALSA}, {"JACK Audio Connection Kit", paJACK}},
            std::move(devices));
        backend = scripted.get();
        wrapper = std::make_unique<PortaudioWrapper>(std::move(scripted));
        wrapper->start(&config.log, &config.engine);
    }
    static std::vector<std::pair<int, std::string>> shown(const std::vector<SoundcardEntry>& list) {
        // Checks that every entry's display name equals its name, then reduces the entries to
        // index and display name for comparison.
        std::vector<std::pair<int, std::string>> out;
        for (const auto& e : list) {
            EXPECT_EQ(e.displayName, e.name);
            out.emplace_back(e.deviceIndex, e.displayName);
        }
        return out;
    }
};

}  // namespace

TEST_F(DeviceListFixture, ListsOfferDevicesThatTakeOneFloatChannelInTheirDirection) {
    build({
        {"Line in", 0, 2, 0, true, false},        // input
        {"Speakers", 0, 0, 2, false, true},       // output only
        {"Wrong rate", 0, 2, 0, false, false},    // refuses the format
        {"No channels", 0, 0, 0, true, false},    // format fine, but no input channel
        {"Orphan", 5, 2, 2, true, true},          // unknown host API
        {"system", 1, 2, 2, true, true},          // JACK, both ways
    });
    using Shown = std::vector<std::pair<int, std::string>>;
    // Direction 1 lists inputs: Line in at index 0 and the JACK device at index 5; the other four
    // fail a channel, format or host API check.
    EXPECT_EQ(shown(wrapper->listDevices(config.log.logger, config.values.sampleRate, 1)),
              (Shown{{0, "Line in (ALSA)"}, {5, "system (JACK Audio Connection Kit)"}}));
    // Direction 0 lists outputs: Speakers and the JACK device, which works both ways.
    EXPECT_EQ(shown(wrapper->listDevices(config.log.logger, config.values.sampleRate, 0)),
              (Shown{{1, "Speakers (ALSA)"}, {5, "system (JACK Audio Connection Kit)"}}));
    // Any other direction gives an empty list.
    EXPECT_TRUE(wrapper->listDevices(config.log.logger, config.values.sampleRate, 2).empty());
    // The unknown host API is logged once per listDevices call, three times in all.
    ASSERT_TRUE(log->waitFor("Unknown host api 5 for device 4", 3));
}

TEST_F(DeviceListFixture, DefaultInputFallsBackToTheFirstUsableDevice) {
    const struct {
        PaDeviceIndex libraryDefault;
        std::vector<Device> devices;
        PaDeviceIndex expected;
    } cases[] = {
        {1, {{"A", 0, 2, 0, true, false}, {"B", 0, 2, 0, true, false}}, 1},
        {0, {{"A", 0, 2, 0, false, false}, {"B", 0, 2, 0, true, false}}, 1},
        {paNoDevice, {{"A", 0, 0, 2, false, true}, {"B", 0, 2, 0, true, false}}, 1},
        {0, {{"A", 0, 0, 2, false, true}}, -1},
    };
    // A usable library default is kept; a default that refuses the format, or no default at all,
    // falls back to the first usable input, B at 1; with no usable input the result is -1.
    for (const auto& c : cases) {
        build(c.devices);
        // Set after build, because build replaces the backend.
        backend->setDefaultInput(c.libraryDefault);
        EXPECT_EQ(wrapper->findDefaultInputDevice(config.log.logger, config.values.sampleRate), c.expected) << c.libraryDefault;
    }
}

TEST_F(DeviceListFixture, NoDevicesGiveEmptyListsAndMinusOne) {
    build({});
    backend->setDefaultInput(paNoDevice);
    EXPECT_TRUE(wrapper->listDevices(config.log.logger, config.values.sampleRate, 1).empty());
    EXPECT_TRUE(wrapper->listDevices(config.log.logger, config.values.sampleRate, 0).empty());
    EXPECT_EQ(wrapper->findDefaultInputDevice(config.log.logger, config.values.sampleRate), -1);
    EXPECT_EQ(wrapper->findDeviceByName(), -1);
    // Of these calls only one leaves a record, and it reports device -1.
    ASSERT_TRUE(log->waitFor("Unknown audio device -1"));
    EXPECT_EQ(log->snapshot().size(), 1u);
}

TEST_F(DeviceListFixture, FindsDevicesByFixedNameAndByKey) {
    build({{"A", 0, 2, 0, true, false}, {"snd_rpi_wsp", 0, 2, 0, true, false}, {"A", 1, 2, 0, true, false}});
    // Without arguments the lookup is by a fixed name, found here at index 1 between two devices
    // named A.
    EXPECT_EQ(wrapper->findDeviceByName(), 1);
    // The key is the listed name, so two devices both named A are told apart by host API; a host
    // API that does not exist gives -1.
    EXPECT_EQ(wrapper->findDeviceByKey("A (JACK Audio Connection Kit)"), 2);
    EXPECT_EQ(wrapper->findDeviceByKey("A (Pulse)"), -1);
}

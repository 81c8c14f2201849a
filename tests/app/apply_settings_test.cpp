/*
 * Tests EncoderInstance::applySettings against fake engine parts: how the settings become engine
 * settings (bit rate, error-correction rates, codec range, stream protection), how the controller
 * thread starts and stops the source, how destination rows turn into open and erase commands in
 * the 64-slot ring, and which changes ask for a GPS resync and a reset. Each test gets a fresh
 * fixture; it changes settings directly and calls applySettings, then reads config.engine, the
 * fake's records or the drained ring. Log checks stop the logger first, so every queued line is in
 * before counting.
 */
#include "app/EncoderInstance.h"
#include "FakeEngineParts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <string>

using kestrava::app::EncoderInstance;

using kestrava::model::InstancePaths;

using kestrava::logging::EngineSettings;
using kestrava::app::InstanceContext;

namespace {

using kestrava::settings::EncoderSettings;

// Members are built in declaration order, so engine, config, settings and paths exist before
// instance is made from them; e is a reference into config.
struct ApplyFixture : testing::Test {
    FakeEngine engine;
    InstanceContext config{192000, 2040};
    EncoderSettings settings{192000};
    InstancePaths paths;
    std::unique_ptr<EncoderInstance> instance =
        std::make_unique<EncoderInstance>(settings, paths, config, engine.parts());
    EngineSettings& e = config.engine;

    // Writes the row straight into the settings; nothing reaches the ring until the next
    // applySettings.
    void setRow(int row, const std::string& host, std::int32_t port, bool on) {
        std::strncpy(settings.destinationHost[row].data(), host.c_str(), EncoderSettings::hostSize - 1);
        settings.destinationPort[row] = port;
        settings.destinationOn[row] = on;
    }
    // Everything logged so far (the logger is stopped to make sure it has all of it).
    std::vector<std::string> logged() {
        // Stopping the logger makes all queued lines reach the captured sink before they are read.
        config.log.logger.stop();
        return engine.log->texts();
    }
    // Counts lines that contain the text anywhere, not only whole lines.
    static long count(const std::vector<std::string>& lines, const std::string& text) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
};

TEST_F(ApplyFixture, BitRateFollowsCodecVersionAndPlusMode) {
    settings.bitrateVersion0 = 192;
    settings.bitrate = 320;
    settings.bitratePlus = 96;
    // Traced from the table: version 0 sends bitrateVersion0 (192), versions 1 to 3 send bitrate
    // (320), and only version 3 with plus sends bitratePlus (96) with plus on; variable bit rate
    // stays off except with version 3 plus.
    const struct {
        int version;
        bool plus;
        bool vbr;
        int rate;
        bool plusOn;
        bool vbrOn;
    } cases[] = {
        {0, false, false, 192, false, false}, {1, true, true, 320, false, false}, {2, true, false, 320, false, false},
        {3, false, true, 320, false, false},  {3, true, false, 96, true, false},  {3, true, true, 96, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " plus " << c.plus << " vbr " << c.vbr);
        settings.codecVersion = c.version;
        settings.plusMode = c.plus;
        settings.variableBitrate = c.vbr;
        instance->applySettings();
        EXPECT_EQ(e.codecVersion, c.version);
        EXPECT_EQ(e.bitrate, c.rate);
        EXPECT_EQ(e.plusMode, c.plusOn);
        EXPECT_EQ(e.variableBitrate, c.vbrOn);
    }
}

TEST_F(ApplyFixture, TotalRateAndRateLimitIncludeTheRecoveryPackets) {
    // Total = bitrate × (group + overhead) / group, rounded up: 320 × 68 / 64 = 340 and 256 × 4 /
    // 3 = 341.3, giving 342; the limit is total × 1000 + 100,000. A zero group or overhead sends
    // no recovery packets at all.
    const struct {
        int bitrate, group, overhead;
        int total, limit, delay, redundancy;
    } cases[] = {
        {320, 64, 4, 340, 440'000, 64, 4},
        {320, 64, 0, 320, 420'000, 0, 0},
        {320, 0, 4, 320, 420'000, 0, 0},
        {256, 3, 1, 342, 442'000, 3, 1},
        // 32-bit arithmetic would overflow here; the limit saturates instead of going negative.
        {2'000'000, 1, 255, 512'000'000, INT_MAX, 1, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitrate << " kbit/s, " << c.group << "/" << c.overhead);
        settings.bitrate = c.bitrate;
        settings.fecGroupSize = c.group;
        settings.fecOverhead = c.overhead;
        instance->applySettings();
        EXPECT_EQ(settings.totalBitrate, c.total);
        EXPECT_EQ(e.rateLimit, c.limit);
        EXPECT_EQ(e.redundancyDelay, c.delay);
        EXPECT_EQ(e.redundancyOverhead, c.redundancy);
    }
}

TEST_F(ApplyFixture, ValuesOutsideTheCodersTablesAreRefusedOnce) {
    // The first call sets valid values, which the refused ones below leave standing: codec 3,
    // delay 64, overhead 4.
    instance->applySettings();
    settings.codecVersion = 7;
    settings.fecGroupSize = 200;
    settings.fecOverhead = 100;
    instance->applySettings();
    instance->applySettings();
    EXPECT_EQ(e.codecVersion, 3);
    EXPECT_EQ(e.redundancyDelay, 64);
    EXPECT_EQ(e.redundancyOverhead, 4);
    const auto lines = logged();
    EXPECT_EQ(count(lines, "codec version 7 is not supported"), 1);
    // The size named is group plus overhead, 200 + 100; both notices appear once although
    // applySettings runs twice with the same values.
    EXPECT_EQ(count(lines, "error correction size 300 is not supported"), 1);
}

TEST_F(ApplyFixture, ARateTheCodecDoesNotOfferIsKeptAndTheRateSentIsNamedOnce) {
    const struct {
        int version;
        bool plus;
        int chosen;
        const char* notice;  // empty: an offered rate, nothing said
    } cases[] = {
        {2, false, 800, "Bit rate: codec version 2 takes 320..576 kbit/s, not 800 kbit/s; 576 kbit/s is sent"},
        {1, false, 576, ""},
        {3, false, 176, "Bit rate: codec version 3 takes 320..1000 kbit/s, not 176 kbit/s; 320 kbit/s is sent"},
        {3, true, 176, ""},
        {0, false, 448, "Bit rate: codec version 0 takes 320, 340, 360, 384 or 400 kbit/s, not 448 kbit/s; "
                        "448 kbit/s is sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", " << c.chosen << " kbit/s");
        // Each case builds its own instance and fake, so log and status counts belong to that case
        // alone.
        InstanceContext own{192000, 2040};
        EncoderSettings s{192000};
        FakeEngine fake;
        EncoderInstance i(s, paths, own, fake.parts());
        s.codecVersion = c.version;
        s.plusMode = c.plus;
        // All three rate fields get the chosen value, so the case holds whichever field the
        // version and plus mode select.
        s.bitrate = s.bitrateVersion0 = s.bitratePlus = c.chosen;
        i.applySettings();
        i.applySettings();
        EXPECT_EQ(own.engine.bitrate, c.chosen);  // the codec's own clamp decides what goes out
        own.log.logger.stop();
        const auto lines = fake.log->texts();
        const std::string notice = c.notice;
        // With two calls, a notice counts once, and an offered rate logs nothing starting with
        // "Bit rate:".
        EXPECT_EQ(count(lines, notice.empty() ? "Bit rate:" : notice), notice.empty() ? 0 : 1);
        const auto messages = own.log.statusMessages.bufferedMessages();
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [&](const auto& m) { return !notice.empty() && std::string_view(m.text).ends_with(notice); }),
                  notice.empty() ? 0 : 1);
    }
}

TEST_F(ApplyFixture, StreamProtectionNeedsAKey) {
    settings.streamProtection = true;
    // Without a key the switch is kept in the settings but does not reach the engine.
    instance->applySettings();
    EXPECT_FALSE(e.streamProtection);
    EXPECT_FALSE(settings.streamKeyPresent);
    // Setting a key alone turns protection on, with no further applySettings call.
    instance->setStreamKey("00112233445566778899aabbccddeeff");
    EXPECT_TRUE(e.streamProtection);
    EXPECT_TRUE(settings.streamKeyPresent);
}

TEST_F(ApplyFixture, FirstApplyPushesEverythingAndTheControllerFollowsTheEncoderSwitch) {
    e.resetRequested = false;
    instance->applySettings();
    // The first call asks the engine for a reset even though the test cleared the flag just
    // before.
    EXPECT_TRUE(e.resetRequested);
    EXPECT_EQ(engine.soundcards, (std::vector<std::int32_t>{-1}));
    ASSERT_EQ(engine.histories.size(), 2u);
    // One history has reader events and one has none; both take the 192,000 rate given to the
    // context.
    EXPECT_NE(engine.histories[0]->events, engine.histories[1]->events);
    for (const auto& h : engine.histories) EXPECT_EQ(h->rate, 192000.0f);
    // The source is started by the controller thread, not by applySettings, so the test waits for
    // the call.
    ASSERT_TRUE(engine.waitForCalls(1));  // the controller thread started the source

    instance->applySettings();  // nothing changed: no new request
    settings.encoderOn = false;
    // Switching the encoder off makes the controller stop the source once.
    instance->applySettings();
    ASSERT_TRUE(engine.waitForCalls(2));
    EXPECT_EQ(engine.starts, 1);
    EXPECT_EQ(engine.stops, 1);
    // Off resets the applied copy, so the next call pushes the sound card again.
    EXPECT_EQ(instance->applied().codecVersion, -1);
    // Turning on again retargets the source already built through changeSoundcard rather than
    // building a second one.
    instance->applySettings();
    EXPECT_EQ(engine.soundcards, (std::vector<std::int32_t>{-1}));  // the source built first stays
    EXPECT_EQ(engine.retargets, (std::vector<std::int32_t>{-1}));
}

TEST_F(ApplyFixture, APortChangeQueuesAnEraseThenAnOpen) {
    setRow(2, "192.0.2.1", 8854, true);
    instance->applySettings();
    auto first = engine.drain();
    ASSERT_EQ(first.opened, (std::vector<std::string>{"192.0.2.1:8854"}));

    settings.destinationPort[2] = 9000;
    instance->applySettings();
    // The erase of the old destination comes out of the ring before the open of the new one.
    auto erase = engine.ring.take(false);
    auto open = engine.ring.take(false);
    ASSERT_TRUE(erase && open);
    EXPECT_TRUE(erase->erase);
    EXPECT_EQ(erase->destinationId, first.openedIds[0]);
    EXPECT_FALSE(open->erase);
    EXPECT_EQ(open->port, "9000");
    EXPECT_TRUE(open->qos);
    // The new open gets a fresh id, larger than the one it replaces.
    EXPECT_GT(open->destinationId, first.openedIds[0]);
    // Messages name the destination by the row number the user sees.
    EXPECT_EQ(open->number, 3);
}

TEST_F(ApplyFixture, ARowSwitchedOnAndOffBeforeTheConsumerRunsOpensNothing) {
    // On then off before any take: the open and its erase are both counted in the ring, and taking
    // the open cancels the erase queued behind it.
    setRow(3, "198.51.100.7", 8854, true);
    instance->applySettings();
    settings.destinationOn[3] = false;
    instance->applySettings();
    EXPECT_EQ(engine.ring.pending(), 2);
    const auto d = engine.drain();
    EXPECT_TRUE(d.opened.empty());
    EXPECT_TRUE(d.erased.empty());
}

TEST_F(ApplyFixture, HundredRowsSwitchedOnAtOnceAllOpenInTheEnd) {
    for (int row = 0; row < 100; ++row) setRow(row, "10.0.0." + std::to_string(row), 8854, true);
    // Only 64 opens fit in the ring; the other 36 rows are refused by the full ring.
    instance->applySettings();
    auto d = engine.drain();
    EXPECT_EQ(d.opened.size(), 64u);
    // The rows the full ring refused are tried again by the next call.
    instance->applySettings();
    const auto rest = engine.drain();
    d.opened.insert(d.opened.end(), rest.opened.begin(), rest.opened.end());
    d.openedIds.insert(d.openedIds.end(), rest.openedIds.begin(), rest.openedIds.end());
    // All 100 hosts and 100 ids are distinct, so no row was opened twice across the two calls.
    EXPECT_EQ(std::set<std::string>(d.opened.begin(), d.opened.end()).size(), 100u);
    EXPECT_EQ(std::set<std::int32_t>(d.openedIds.begin(), d.openedIds.end()).size(), 100u);
    instance->applySettings();
    // The third call finds every row already open and queues nothing.
    EXPECT_EQ(engine.ring.pending(), 0);
}

TEST_F(ApplyFixture, SwitchingTheEncoderOffErasesEveryOpenDestination) {
    for (int row = 10; row < 15; ++row) setRow(row, "203.0.113." + std::to_string(row), 8854, true);
    instance->applySettings();
    const auto opened = engine.drain();
    ASSERT_EQ(opened.openedIds.size(), 5u);
    settings.encoderOn = false;
    instance->applySettings();
    // Erases come in the same order as the opens of rows 10 to 14.
    EXPECT_EQ(engine.drain().erased, opened.openedIds);
}

TEST_F(ApplyFixture, ARefusedEraseIsRetriedAndNeverLeavesADestinationBehind) {
    setRow(0, "192.0.2.1", 8854, true);
    instance->applySettings();
    const auto opened = engine.drain();
    ASSERT_EQ(opened.openedIds.size(), 1u);
    // Fill the ring with 64 opens on other rows that the consumer has not taken yet.
    for (int row = 1; row <= 64; ++row) setRow(row, "10.0.1." + std::to_string(row), 8854, true);
    // 64 opens are queued and not taken, so the ring is full.
    instance->applySettings();
    settings.destinationPort[0] = 9000;
    instance->applySettings();  // the erase finds the ring full
    // The drain takes only the 64 queued opens; the refused erase never entered the ring.
    EXPECT_TRUE(engine.drain().erased.empty());
    instance->applySettings();
    const auto d = engine.drain();
    EXPECT_EQ(d.erased, opened.openedIds);
    // The retry queues the erase of the old id and exactly one open on the new port.
    EXPECT_EQ(std::count(d.opened.begin(), d.opened.end(), "192.0.2.1:9000"), 1);
}

// The GPS synchroniser starts over when its input or its receiver changes, and only then; the
// same changes ask the engine for a reset.
TEST_F(ApplyFixture, InputAndReceiverChangesRaiseTheGpsResync) {
    const struct {
        const char* change;
        std::function<void(EncoderSettings&)> apply;
        bool resync;
        bool reset;
    } cases[] = {
        {"sound card", [](EncoderSettings& s) { s.inputDevice = 3; }, true, true},
        {"input rate", [](EncoderSettings& s) { s.sampleRate = 176400; }, true, true},
        {"stamping switch", [](EncoderSettings& s) { s.gpsOn = !s.gpsOn; }, true, true},
        {"NMEA device", [](EncoderSettings& s) { s.gpsDevice = 4; }, true, true},
        {"baud rate", [](EncoderSettings& s) { s.gpsBaudRate = 4800; }, true, true},
        {"device name", [](EncoderSettings& s) { std::strcpy(s.gpsDeviceName, "/dev/ttyUSB0"); }, true, true},
        {"NMEA delay", [](EncoderSettings& s) { s.gpsUsbDelay = 0.2f; }, false, false},
        {"clock offset", [](EncoderSettings& s) { s.gpsClockOffset = 0.3f; }, false, false},
        {"bit rate", [](EncoderSettings& s) { s.bitrate = 384; }, false, false},
    };
    // Applied once first, so each case compares against an applied state rather than the initial
    // push that always asks for a reset.
    instance->applySettings();
    // Cases apply on top of one another to the same settings; the flags are cleared before each so
    // each case sees only its own change.
    for (const auto& c : cases) {
        e.gpsResyncRequested = false;
        e.resetRequested = false;
        c.apply(settings);
        instance->applySettings();
        EXPECT_EQ(e.gpsResyncRequested.load(), c.resync) << c.change;
        EXPECT_EQ(e.resetRequested.load(), c.reset) << c.change;
    }
}

}  // namespace

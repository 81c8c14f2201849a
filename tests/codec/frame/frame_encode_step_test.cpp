/*
 * Tests FrameEncodeStep, which takes one block of demodulated samples, turns it into planes, codes
 * a frame and hands it to a FrameSender, optionally stamping GPS time through a GpsStamper. The
 * fixture feeds synthetic tones, noise and pilot phase, and passes each block as a BlockView.
 * RecordingSender keeps every frame with its header fields and can refuse one, and CountingGps
 * counts each call and can run code in the middle of a block. The cases cover reset cadence,
 * version switches, settings read at the start of a block, the phase bytes, recovery after a
 * refused frame, GPS control, and resampling to 38,400 samples per second.
 */
#include "audio/BlockView.h"
#include "codec/frame/FrameEncodeStep.h"
#include "codec/frame/FrameSender.h"
#include "codec/frame/GenerationCoder.h"
#include "codec/frame/GpsStamper.h"
#include "support/TestInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using kestrava::test::TestInstance;

using kestrava::audio::BlockView;
using kestrava::audio::DemodulatedSample;
using kestrava::audio::InputRateMeter;
using kestrava::audio::SourceSignals;

using kestrava::codec::frame::FrameEncodeStep;
using kestrava::codec::frame::FrameSender;
using kestrava::codec::frame::GenerationCoder;
using kestrava::codec::frame::GpsStamper;

namespace {

// A copy of one frame's bytes and header fields, so tests can inspect it after the step has moved
// on.
struct SentFrame {
    std::int32_t version;
    std::vector<std::uint8_t> bytes;
    std::uint32_t sampleCount;
    bool reset, difference, silent, sourceFlag, stamped;
    float offset;
    std::int32_t second;
    float level;
};

// Records every frame; answers with the frame plus a header of headerBytes, or 0 when refusing.
struct RecordingSender : FrameSender {
    static constexpr std::uint32_t headerBytes = 20;
    std::vector<SentFrame> frames;
    bool refuseNext = false;

    // Records the frame before deciding whether to refuse it, so refused frames also appear in
    // `frames`. It returns 0 to refuse, and otherwise the frame length plus headerBytes.
    std::uint32_t sendFrame(const std::uint8_t* frame, std::uint32_t frameLength, const Fields& f) override {
        frames.push_back({f.version, {frame, frame + frameLength}, f.sampleCount, f.resetBlock, f.differenceCoding,
                          f.thirdChannelSilent, f.sourceFlag, f.stamped, f.gpsOffset, f.gpsSecond, f.level});
        // The refusal is one-shot: only the next frame is refused.
        if (refuseNext) {
            refuseNext = false;
            return 0;
        }
        return frameLength + headerBytes;
    }
};

struct CountingGps : GpsStamper {
    bool isStarted = false;
    int starts = 0, stops = 0, processed = 0, resets = 0;
    double lastRate = -1.0;
    std::function<void()> duringProcess;  // runs in the middle of a block
    bool started() const override { return isStarted; }
    void start() override { isStarted = true, ++starts; }
    void stop() override { isStarted = false, ++stops; }
    void reset() override { ++resets; }
    // Always stamps offset 96 and second 4321. duringProcess runs before the measured rate is
    // stored, so a test can change settings while the block is being coded.
    bool process(std::uint32_t, double measuredRate, float& offset, std::int32_t& second) override {
        ++processed;
        if (duringProcess) duringProcess();
        lastRate = measuredRate;
        offset = 96.0f;
        second = 4321;
        return true;
    }
};

struct StepTest : testing::Test {
    explicit StepTest(std::int32_t sampleRate = 192000, std::int32_t blockLength = 2040)
        : config(sampleRate, blockLength) {}

    void SetUp() override {
        // The input rate is made equal to the output sample rate before the step is built.
        config.values.inputSampleRate = config.values.sampleRate;
        // The step keeps pointers to the fixture's sender and GPS fakes, and the fixture owns
        // both.
        step.reset(new FrameEncodeStep(&config.log, &config.engine, config.values.sampleRate, &sender, &gps));
    }

    // Tones on left and right, a little noise on quad, a running pilot phase, a composite sample.
    void feed(std::uint32_t n, float lastPilot = NAN) {
        records.assign(n, DemodulatedSample{});
        std::normal_distribution<float> noise(0.0f, 0.01f);
        // `position` carries on across calls, so the tones and the pilot phase continue from one
        // block to the next.
        for (std::uint32_t i = 0; i < n; ++i, ++position) {
            const double t = static_cast<double>(position) / config.values.sampleRate;
            auto& r = records[i];
            r.left = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * t));
            r.right = static_cast<float>(0.2 * std::sin(2 * M_PI * 1000 * t + 0.5));
            r.quad = noise(random);
            // The pilot phase is the fractional part of 19000·t, which lies in [0, 1).
            r.pilot = static_cast<float>(std::fmod(19000.0 * t, 1.0));
            r.rds = 0.0f;
            r.mpx = r.left + r.right;
        }
        // NaN means "no override"; any other value replaces the pilot of the block's last record,
        // which PhaseBytes reads.
        if (!std::isnan(lastPilot)) records[n - 1].pilot = lastPilot;
    }

    // The last fed records as one claimed block.
    BlockView view() {
        BlockView v;
        v.records = records.data();
        v.count = static_cast<std::uint32_t>(records.size());
        v.inputRate = static_cast<std::uint32_t>(config.values.sampleRate);
        v.signals = &signals;
        v.rateMeter = &rateMeter;
        return v;
    }

    std::int32_t block(std::uint32_t n = 2040, float lastPilot = NAN) {
        feed(n, lastPilot);
        // Returns the step's result, which is positive when the frame was sent and −1 when the
        // sender refused it.
        return step->encodeAndSendBlock(view());
    }

    TestInstance config;
    SourceSignals signals;
    InputRateMeter rateMeter{192000, 0};
    std::vector<DemodulatedSample> records;
    RecordingSender sender;
    CountingGps gps;
    std::unique_ptr<FrameEncodeStep> step;
    // A fixed seed keeps the quad noise the same on every run.
    std::mt19937 random{20261211};
    std::uint64_t position = 0;
};

// Ten seconds through the step: frame count, flags, reset cadence and packet size.
TEST_F(StepTest, TenSecondsOfBlocks) {
    // 1,920,000 / 2040 = 941 whole blocks.
    const std::uint32_t blocks = 192000 * 10 / 2040;
    for (std::uint32_t b = 0; b < blocks; ++b) ASSERT_GT(block(), 0) << b;
    ASSERT_EQ(sender.frames.size(), blocks);
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const SentFrame& f = sender.frames[b];
        SCOPED_TRACE(b);
        // Over these 941 blocks only blocks 0 and 471 are reset frames.
        EXPECT_EQ(f.reset, b == 0 || b == 471);
        EXPECT_EQ(f.version, 3);
        EXPECT_EQ(f.sampleCount, 2040u);
        EXPECT_FALSE(f.sourceFlag);
        EXPECT_FALSE(f.stamped);
        // −1 is the offset reported when the frame is not stamped.
        EXPECT_EQ(f.offset, -1.0f);
        EXPECT_FALSE(f.silent);  // the quad channel carries noise
        // Each frame together with the sender's 20-byte header fits in 2048 bytes.
        EXPECT_LE(f.bytes.size() + RecordingSender::headerBytes, 2048u);
        EXPECT_NEAR(f.level, 0.5f, 0.01f);
        if (f.reset) {
            // In a reset frame the low five bits of byte 4 are clear.
            EXPECT_EQ(f.bytes[4] & 0x1F, 0);
        }
    }
}

TEST_F(StepTest, ResetIntervalZeroResetsEveryFrame) {
    // An interval of 0 makes every frame a reset frame.
    config.engine.resetInterval = 0.0f;
    for (int b = 0; b < 4; ++b) block();
    for (const auto& f : sender.frames) EXPECT_TRUE(f.reset);
}

TEST_F(StepTest, VersionSwitches) {
    using Family = GenerationCoder::Family;
    config.engine.bitrate = 320;
    struct Case {
        std::int32_t version;
        bool reset;
        Family family;
    };
    // 3 -> 1 makes a new generation and a reset; 1 -> 2 keeps it; 2 -> 0 makes a new one again.
    const Case cases[] = {{3, true, Family::Float},   {3, false, Family::Float},   {1, true, Family::Double},
                          {1, false, Family::Double}, {2, false, Family::Double}, {0, true, Family::Legacy},
                          {0, false, Family::Legacy}};
    for (const auto& c : cases) {
        config.engine.codecVersion = c.version;
        ASSERT_GT(block(), 0);
        const SentFrame& f = sender.frames.back();
        EXPECT_EQ(f.version, c.version);
        EXPECT_EQ(f.reset, c.reset) << c.version;
        ASSERT_NE(step->generation(), nullptr);
        EXPECT_EQ(step->generation()->family(), c.family) << c.version;
    }
}

// Settings changed while a block is being coded (here from inside its GPS stamping) take effect
// with the next block: the block is coded, reset and sent with the settings it started with.
TEST_F(StepTest, SettingsChangedDuringABlockWaitForTheNext) {
    config.engine.gpsTimeEncoding = true;
    config.engine.codecVersion = 3;
    config.engine.bitrate = 320;
    ASSERT_GT(block(), 0);
    // The change is made from inside the second block's GPS processing and clears itself, so it
    // happens once.
    gps.duringProcess = [this] {
        config.engine.codecVersion = 1;
        config.engine.bitrate = 576;
        config.engine.resetInterval = 0.0f;
        gps.duringProcess = nullptr;
    };
    ASSERT_GT(block(), 0);
    ASSERT_GT(block(), 0);
    ASSERT_EQ(sender.frames.size(), 3u);
    // The block that was being coded during the change still goes out as version 3 without a
    // reset.
    EXPECT_EQ(sender.frames[1].version, 3);
    EXPECT_FALSE(sender.frames[1].reset);
    const SentFrame& next = sender.frames[2];
    EXPECT_EQ(next.version, 1);
    // The new version, the new bitrate and the zero reset interval all show up in the following
    // block.
    ASSERT_TRUE(next.reset);
    // Bytes 2–3 hold 0x0240 = 576.
    EXPECT_EQ(next.bytes[2], 0x02);  // 576 kbit/s
    EXPECT_EQ(next.bytes[3], 0x40);
}

TEST_F(StepTest, PhaseBytes) {
    struct Case {
        float pilot;
        std::uint8_t high, low;
    };
    // The last pilot phase becomes a 16-bit fraction of a turn, taken modulo 1. For example, −0.25
    // → 0.75·65536 = 0xC000, 0.999999·65536 = 65535.93 → 0xFFFF, and 1.0 wraps to 0x0000.
    for (const Case c : {Case{-0.25f, 0xC0, 0x00}, Case{0.5f, 0x80, 0x00}, Case{0.999999f, 0xFF, 0xFF},
                         Case{1.0f, 0x00, 0x00}}) {
        block(2040, c.pilot);
        const SentFrame& f = sender.frames.back();
        // In a reset frame the phase bytes come 41 bytes later.
        const std::size_t r = f.reset ? 41 : 0;
        EXPECT_EQ(f.bytes[r], c.high) << c.pilot;
        EXPECT_EQ(f.bytes[r + 1], c.low) << c.pilot;
    }
}

TEST_F(StepTest, RefusedFrameMakesTheNextOneReset) {
    block();
    block();
    // The third channel's last predictions survive the coming reset: the refused block must not
    // move them, or the encoder's guard would part from the decoder's.
    const auto sentPredictions = step->generation()->thirdPredictions();
    sender.refuseNext = true;
    // The refused frame is still recorded by the sender, so four frames are counted below.
    EXPECT_EQ(block(), -1);
    EXPECT_EQ(step->generation()->thirdPredictions(), sentPredictions);
    block();
    ASSERT_EQ(sender.frames.size(), 4u);
    EXPECT_FALSE(sender.frames[1].reset);
    // After the refusal, the next sent frame is a reset frame.
    EXPECT_TRUE(sender.frames[3].reset);
    EXPECT_NE(step->generation()->thirdPredictions(), sentPredictions);  // a sent block moves them
}

TEST_F(StepTest, GpsStampsWhileEnabled) {
    config.engine.gpsTimeEncoding = true;
    block();
    block();
    // The stamper is started once and processes every stamped block.
    EXPECT_EQ(gps.starts, 1);
    EXPECT_EQ(gps.processed, 2);
    EXPECT_TRUE(sender.frames.back().stamped);
    EXPECT_EQ(sender.frames.back().second, 4321);
    EXPECT_EQ(sender.frames.back().offset, 96.0f);
    config.engine.gpsTimeEncoding = false;
    block();
    block();
    // Turning stamping off stops the stamper once, and frames stop being stamped.
    EXPECT_EQ(gps.stops, 1);
    EXPECT_FALSE(sender.frames.back().stamped);
}

TEST_F(StepTest, AGpsResyncRequestWaitsForStampingAndIsTakenOnce) {
    config.engine.gpsResyncRequested = true;
    // The request is not taken while stamping is off, so the flag stays set.
    block();  // stamping off: the request stays
    EXPECT_EQ(gps.resets, 0);
    EXPECT_TRUE(config.engine.gpsResyncRequested);
    config.engine.gpsTimeEncoding = true;
    block();
    EXPECT_EQ(gps.resets, 1);
    // On the resync the stamper is reset once and given a measured rate of 0.
    EXPECT_EQ(gps.lastRate, 0.0);  // the rate is measured anew
    EXPECT_FALSE(config.engine.gpsResyncRequested);
    block();
    // The request is cleared when taken, so the next block does not reset again.
    EXPECT_EQ(gps.resets, 1);
}

TEST_F(StepTest, DecimationAtFiveToOne) {
    feed(2040);
    // 192,000 / 5 = 38,400, so every fifth record is kept: plane index 3 takes record 15, and
    // index 407 takes record 2035.
    ASSERT_EQ(step->convertPlanes(records.data(), 2040, 192000), 408u);
    EXPECT_EQ(step->plane(0)[3], records[15].left);
    EXPECT_EQ(step->plane(1)[407], records[2035].right);
    // 100,000 is not a multiple of 38,400, so the conversion yields no samples.
    EXPECT_EQ(step->convertPlanes(records.data(), 2040, 100000), 0u);  // not a multiple of 38,400
}

struct Step176k : StepTest {
    Step176k() : StepTest(176400, 1911) {}
};

TEST_F(Step176k, InterpolationAndFrames) {
    feed(1911);
    // 176,400 · 416 / 1911 = 38,400 exactly, so 1911 records become 416 samples.
    ASSERT_EQ(step->convertPlanes(records.data(), 1911, 176400), 416u);
    const auto& r = records;
    // Output 1 lies at input position 1911/416 = 4.59375, so it takes 0.40625 of record 4 and
    // 0.59375 of record 5.
    EXPECT_EQ(step->plane(0)[1], r[4].left * 0.40625f + r[5].left * 0.59375f);
    for (int b = 0; b < 3; ++b) ASSERT_GT(block(1911), 0);
    EXPECT_EQ(sender.frames.back().sampleCount, 1911u);
}

}  // namespace

/*
 * Tests the fake soundcard and its test signals. A paced FakeSoundcardStream on a virtual clock
 * must deliver 1024-frame blocks at 192000 frames per second and catch up after a slow callback. A
 * FakeSoundcardBackend behind a PortaudioWrapper must carry a generated signal unchanged to a
 * SoundcardInputStage. CompositeFileSignal must loop whole float samples from a file and refuse
 * anything that is not a bounded regular file, and CompositeTestSignal must peak between 0.99 and
 * 1.0 in every second.
 */
#include "audio/soundcard/CompositeFileSignal.h"
#include "audio/soundcard/CompositeTestSignal.h"
#include "audio/soundcard/FakeSoundcardBackend.h"
#include "audio/soundcard/FakeSoundcardStream.h"
#include "audio/soundcard/PortaudioWrapper.h"
#include "audio/soundcard/SoundcardInputStream.h"
#include "support/CapturedLog.h"
#include "support/WaitUntil.h"
#include "support/TestInstance.h"
#include "support/ManualSteadyClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

using kestrava::test::CapturedLog;

using kestrava::test::TestInstance;

using kestrava::audio::soundcard::CompositeFileSignal;
using kestrava::audio::soundcard::CompositeTestSignal;
using kestrava::audio::soundcard::FakeSoundcardBackend;
using kestrava::audio::soundcard::FakeSoundcardStream;
using kestrava::audio::soundcard::PortaudioWrapper;
using kestrava::audio::soundcard::SoundcardInputStream;
using kestrava::platform::realSteadyClock;

using kestrava::audio::InputRateMeter;
using kestrava::audio::SoundcardInputStage;

namespace {

// Virtual time: a sleep moves the clock on at once, so hours of pacing run in milliseconds.
using VirtualPacingClock = kestrava::test::ManualSteadyClock;

// Shared by the test and the stream's callback: set up before start, written by probeCallback, and
// read once finished becomes true.
struct PacingProbe {
    VirtualPacingClock* clock = nullptr;
    std::int64_t startNs = 0;
    std::uint64_t blocks = 0;
    std::uint64_t blockLimit = 0;
    std::uint64_t slowBlock = UINT64_MAX;  // this callback takes three block periods
    std::vector<double> deviationFrames;  // delivered frames minus 192,000 * t, per callback
    // The virtual clock's sleep count at each callback; equal neighbours mean no sleep happened
    // between those blocks.
    std::vector<int> sleepsAtBlock;
    std::atomic<bool> finished{false};
};

int probeCallback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                  PaStreamCallbackFlags, void* user) {
    auto* p = static_cast<PacingProbe*>(user);
    // Every callback must get a 1024-frame block, and with the empty signal given to the stream
    // its input starts with 0.
    EXPECT_EQ(frames, 1024u);
    EXPECT_EQ(static_cast<const float*>(input)[0], 0.0f);
    // t is virtual seconds since the start; the deviation is frames delivered before this callback
    // minus the frames due by t.
    const double t = static_cast<double>(p->clock->nowNs() - p->startNs) / 1e9;
    p->deviationFrames.push_back(static_cast<double>(p->blocks * 1024) - 192000.0 * t);
    p->sleepsAtBlock.push_back(p->clock->sleepCount());
    // Advancing by 3 * 1024 * 1e9 / 192000 = 16000000 ns makes this callback take three block
    // periods of virtual time.
    if (p->blocks == p->slowBlock) p->clock->advanceNs(3 * 1024 * 1'000'000'000LL / 192000);
    ++p->blocks;
    // paComplete after blockLimit callbacks ends the run, which the test sees through
    // finishedProbe.
    return p->blocks < p->blockLimit ? paContinue : paComplete;
}

void finishedProbe(void* user) { static_cast<PacingProbe*>(user)->finished.store(true); }

}  // namespace

TEST(FakeSoundcard, PacesBlocksAtTheNominalRate) {
    VirtualPacingClock clock;
    PacingProbe probe;
    probe.clock = &clock;
    probe.startNs = clock.nowNs();
    probe.blockLimit = 1875;  // ten seconds at 187.5 blocks per second
    probe.slowBlock = 100;
    FakeSoundcardStream stream(nullptr, 192000.0, probeCallback, &probe, {}, clock);
    stream.setFinishedCallback(finishedProbe);
    stream.start();
    ASSERT_TRUE(waitUntil([&] { return probe.finished.load(); }));
    stream.stop();
    EXPECT_EQ(probe.blocks, 1875u);
    // The last block is delivered at 1874 block periods of the schedule.
    EXPECT_NEAR(static_cast<double>(clock.nowNs() - probe.startNs) / 1e9, 1874.0 * 1024.0 / 192000.0, 1e-6);
    for (std::size_t i = 0; i < probe.deviationFrames.size(); ++i) {
        // Within one block of 192,000 * t, but for the two blocks the slow callback held up.
        const double limit = (i == 101 || i == 102) ? 2048.0 + 1.0 : 1024.0;
        ASSERT_LE(std::fabs(probe.deviationFrames[i]), limit) << i;
    }
    EXPECT_NEAR(probe.deviationFrames[101], -2048.0, 1.0);  // the clock ran ahead by two blocks
    // After the slow callback the next blocks come back to back, then pacing resumes.
    const auto& s = probe.sleepsAtBlock;
    // No sleep between blocks 100, 101 and 102, while sleeping has resumed by block 105.
    EXPECT_EQ(s[100], s[101]);
    EXPECT_EQ(s[101], s[102]);
    EXPECT_LT(s[103], s[105]);
}

TEST(FakeSoundcard, RunsTheWholeInputPathBehindTheWrapper) {
    TestInstance config{192000, 2040};
    auto log = CapturedLog::attach(config.log.logger);
    config.values.streamWaitSeconds = 0.001f;
    std::atomic<std::uint32_t> counter{0};
    // Each generated sample is the running count modulo 1000 times 0.001, so the stage can predict
    // every value.
    auto signal = [&counter](float* block, std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i) block[i] = static_cast<float>(counter.fetch_add(1) % 1000) * 1e-3f;
    };
    PortaudioWrapper wrapper(std::make_unique<FakeSoundcardBackend>(&config.log.logger, config.values.sampleRate, signal));
    wrapper.start(&config.log, &config.engine);
    ASSERT_EQ(wrapper.findDefaultInputDevice(config.log.logger, config.values.sampleRate), 0);

    struct Stage final : SoundcardInputStage {
        // Compares each sample with the next value of the same sequence; a dropped, repeated or
        // reordered sample counts as a mismatch.
        void feedInput(float* samples, std::uint32_t count) override {
            for (std::uint32_t i = 0; i < count; ++i) {
                if (samples[i] != static_cast<float>(next % 1000) * 1e-3f) mismatches.fetch_add(1);
                ++next;
            }
            frames.fetch_add(count);
        }
        std::uint64_t next = 0;
        std::atomic<std::uint64_t> frames{0};
        std::atomic<int> mismatches{0};
    } stage;
    // The rate meter uses the real clock, unlike the paced test.
    InputRateMeter rate(192000, realSteadyClock().nowNs());
    SoundcardInputStream stream(config.log, config.engine, config.values, wrapper, 0, stage, rate);
    stream.start();
    ASSERT_TRUE(waitUntil([&] { return stage.frames.load() >= 4 * 1024; }));
    stream.stop();
    EXPECT_EQ(stage.mismatches.load(), 0);
    // Frames arrive only in whole 1024-frame blocks.
    EXPECT_EQ(stage.frames.load() % 1024, 0u);
    // Log counts are checked only after the stopped message, and each start-up message must appear
    // exactly once.
    ASSERT_TRUE(log->waitFor("Soundcard callback loop stopped"));
    EXPECT_EQ(log->count("Running fake soundcard - you won't hear any audio."), 1u);
    EXPECT_EQ(log->count("THIS IS FOR DEBUGGING PURPOSES ONLY."), 1u);
    EXPECT_EQ(log->count("Opening input device #0 (\"Fake sound card\" @ Fake)"), 1u);
}

TEST(FakeSoundcard, FileSignalLoopsItsLittleEndianFloats) {
    kestrava::test::TempDir dir;
    const auto path = (dir.path() / "composite.f32").string();
    // 0.5, -1.0, 2.0 as little-endian float32, then a stray byte that is no whole sample.
    const unsigned char bytes[] = {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x00, 0x40, 0x7F};
    // Written in binary mode so the bytes reach the file unchanged.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    CompositeFileSignal signal(path);
    ASSERT_FALSE(signal.empty()) << signal.error();
    float block[5] = {};
    // Five samples from a three-sample file loop back to the start; the trailing byte is never
    // read as a sample.
    signal(block, 5);
    EXPECT_EQ(std::vector<float>(block, block + 5), (std::vector<float>{0.5f, -1.0f, 2.0f, 0.5f, -1.0f}));
    // The next call continues where the last one stopped, at the third sample.
    signal(block, 2);
    EXPECT_EQ(std::vector<float>(block, block + 2), (std::vector<float>{2.0f, 0.5f}));

    CompositeFileSignal missing((dir.path() / "none.f32").string());
    EXPECT_TRUE(missing.empty());
    EXPECT_FALSE(missing.error().empty());
    block[0] = 7.0f;
    // A signal that failed to load writes zeros.
    missing(block, 1);
    EXPECT_EQ(block[0], 0.0f);
}

TEST(FakeSoundcard, FileSignalRefusesWhatIsNoRegularFileOfBoundedSize) {
    kestrava::test::TempDir dir;
    const std::string fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = (dir.path() / "large.f32").string();
    std::ofstream(large, std::ios::binary).put(0);
    // Only the length is set, so the size check meets a file of maxFileBytes + 4 bytes without
    // that much data being written.
    std::filesystem::resize_file(large, CompositeFileSignal::maxFileBytes + 4);  // sparse
    const struct {
        std::string path, error;
    } cases[] = {
        {dir.path().string(), "is not a regular file"},
        {fifo, "is not a regular file"},  // without a writer: must not wait for one
        {"/dev/zero", "is not a regular file"},
        {"/proc/self/mem", "holds no 32-bit float sample"},
        {large, "is larger than 256 MiB"},
    };
    // Each path must leave the signal empty with an error that contains the expected reason.
    for (const auto& c : cases) {
        const CompositeFileSignal signal(c.path);
        EXPECT_TRUE(signal.empty()) << c.path;
        EXPECT_NE(signal.error().find(c.error), std::string::npos) << c.path << ": " << signal.error();
    }
    // A stop request ends the reading.
    const std::string small = (dir.path() / "small.f32").string();
    std::ofstream(small, std::ios::binary).write("\0\0\0\0", 4);
    const std::atomic<bool> stop{true};
    // The stop flag is already set, so even a valid four-byte file yields no samples.
    const CompositeFileSignal stopped(small, &stop);
    EXPECT_TRUE(stopped.empty());
    EXPECT_NE(stopped.error().find("stopped while reading"), std::string::npos) << stopped.error();
}

TEST(CompositeTestSignal, PeaksWhereTheEncodersInputCheckExpectsAMultiplex) {
    // The input check wants a sample peak of 0.99 to 1.0 within every window of a second or more.
    for (const double rate : {128000.0, 176400.0, 192000.0, 384000.0}) {
        // generate continues the signal across calls, so the three passes check three consecutive
        // seconds.
        CompositeTestSignal signal(rate);
        std::vector<float> second(static_cast<std::size_t>(rate));
        for (int s = 0; s < 3; ++s) {
            signal.generate(second.data(), second.size());
            float peak = 0.0f;
            for (const float x : second) peak = std::max(peak, std::fabs(x));
            EXPECT_GE(peak, 0.99f) << rate << " Hz, second " << s;
            EXPECT_LE(peak, 1.0f) << rate << " Hz, second " << s;
        }
    }
}

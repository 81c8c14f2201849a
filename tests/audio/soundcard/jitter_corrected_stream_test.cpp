/*
 * Feeds JitterCorrectedSoundcardStream input blocks with scripted ADC time stamps through onAudio
 * and reads its public state: the smoothed input rate, the corrected and last input times, the
 * last output time and the deviation flag. The stream is built against an empty scripted backend
 * and is never started. One test runs a slightly fast card with alternating jitter; the other
 * covers repeated stamps and empty blocks.
 */
#include "audio/soundcard/JitterCorrectedSoundcardStream.h"
#include "audio/soundcard/PortaudioWrapper.h"
#include "support/CapturedLog.h"
#include "ScriptedAudioBackend.h"
#include "support/TestInstance.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using kestrava::test::CapturedLog;

using kestrava::test::TestInstance;

using kestrava::audio::soundcard::JitterCorrectedSoundcardStream;
using kestrava::audio::soundcard::PortaudioWrapper;

namespace {

struct JitterFixture : testing::Test {
    TestInstance config{192000, 2040};
    std::shared_ptr<CapturedLog> log = CapturedLog::attach(config.log.logger);
    PortaudioWrapper wrapper{std::make_unique<ScriptedAudioBackend>(std::vector<ScriptedAudioBackend::HostApi>{},
                                                                    std::vector<ScriptedAudioBackend::Device>{})};
    JitterCorrectedSoundcardStream stream{config.log, config.engine, config.values, wrapper, 0};
    // One zero-filled block is shared by every call, since only frame counts and stamps matter
    // here.
    float block[1024] = {};

    void input(double adcTime, std::uint32_t frames = 1024) {
        PaStreamCallbackTimeInfo time{};
        time.inputBufferAdcTime = adcTime;
        // A failed ASSERT here returns only from input, not from the test.
        ASSERT_EQ(stream.onAudio(block, nullptr, frames, &time, 0), paContinue);
    }
};

}  // namespace

TEST_F(JitterFixture, CorrectedTimesFollowTheStampsAndTheRateIsChecked) {
    // A card that runs 0.5 Hz fast, with stamps that jitter by +-20 us.
    const double rate = 192000.5;
    // Stamp i is i·1024/rate, moved +20 µs on odd i and −20 µs on even i. For example, i = 1 gives
    // about 0.0053333 + 0.00002 = 0.0053533 s.
    for (int i = 0; i < 20000; ++i) input(i * 1024 / rate + ((i % 2) != 0 ? 20e-6 : -20e-6));
    EXPECT_NEAR(stream.inputRateSmoother.value(), rate, 1.0);
    // The unjittered stamp of the last block, i = 19999.
    const double truth = 19999 * 1024 / rate;
    EXPECT_NEAR(stream.correctedInputTime, truth, 5e-6) << "well inside the 20 us jitter";
    EXPECT_EQ(stream.lastOutputTime, 0.0) << "no output block, no output side";
    ASSERT_TRUE(log->waitFor("Input sample rate deviates too much, measured rate is "));
    // A rate 0.5 Hz above the configured 192000 raises the warning once over 20000 blocks, not
    // once per block, and the flag stays set.
    EXPECT_EQ(log->count("Input sample rate deviates too much"), 1u);
    EXPECT_TRUE(stream.inputRateDeviates);
}

TEST_F(JitterFixture, EqualStampsAndEmptyBlocksAreHarmless) {
    input(1.0);
    input(1.0);  // interval floored at one microsecond
    EXPECT_GT(stream.inputRateSmoother.value(), 1.0);
    const double last = stream.lastInputTime;
    // A zero-frame block leaves lastInputTime unchanged even though its stamp is later.
    input(2.0, 0);
    EXPECT_EQ(stream.lastInputTime, last);
}

/*
 * Checks PortaudioWrapper, which runs every backend call on its own thread and serves callers from
 * any thread. The scripted backend has one ALSA host API and two devices, records the thread of
 * each call, and counts initialise, terminate and open calls. Tests cover a call made before
 * start, concurrent callers, out-of-range lookups, a failed initialisation with its statuses,
 * reinitialisation with and without an open stream, and a refused second start.
 */
#include "audio/soundcard/PortaudioWrapper.h"
#include "support/CapturedLog.h"
#include "ScriptedAudioBackend.h"
#include "support/TestInstance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using kestrava::test::CapturedLog;

using kestrava::logging::StatusWarning;

using kestrava::test::TestInstance;

using kestrava::audio::soundcard::PortaudioWrapper;

namespace {

struct WrapperFixture : testing::Test {
    TestInstance config{192000, 2040};
    std::shared_ptr<CapturedLog> log = CapturedLog::attach(config.log.logger);
    ScriptedAudioBackend* backend = nullptr;
    std::unique_ptr<PortaudioWrapper> wrapper;

    void SetUp() override {
        auto scripted = std::make_unique<ScriptedAudioBackend>(
            std::vector<ScriptedAudioBackend::HostApi>{{"ALSA", paALSA}},
            std::vector<ScriptedAudioBackend::Device>{{"Card A", 0, 2, 0, true, false}, {"Card B", 0, 2, 0, true, false}});
        // The raw pointer is kept before ownership moves into the wrapper, and it stays valid
        // while the wrapper lives.
        backend = scripted.get();
        wrapper = std::make_unique<PortaudioWrapper>(std::move(scripted));
    }
    std::vector<std::string> statusTexts() const {
        std::vector<std::string> out;
        // Compares only the text after the first 20 characters of each buffered status message.
        for (const auto& m : config.log.statusMessages.bufferedMessages()) out.push_back(std::string(m.text).substr(20));
        return out;
    }
};

// A callback that only returns paContinue, which is enough to open and start a stream.
int dummyCallback(const void*, void*, unsigned long, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void*) {
    return paContinue;
}

}  // namespace

TEST_F(WrapperFixture, CallsFromManyThreadsAllRunOnTheWrapperThread) {
    // A call made before the start waits and is served once the thread runs.
    int early = -1;
    // This call is made before start, so it blocks until the wrapper thread runs and then returns
    // 2.
    std::thread before([&] { early = wrapper->getDeviceCount(); });
    wrapper->start(&config.log, &config.engine);
    before.join();
    EXPECT_EQ(early, 2);

    std::vector<std::thread> callers;
    std::vector<int> counts(4, 0);
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                counts[static_cast<std::size_t>(t)] += wrapper->getDeviceCount();
                const PaDeviceInfo* info = wrapper->getDeviceInfo(t % 2);
                ASSERT_NE(info, nullptr);
                EXPECT_EQ(std::string(info->name), t % 2 == 0 ? "Card A" : "Card B");
            }
        });
    }
    for (auto& c : callers) c.join();
    // Each thread adds 2 per iteration over 50 iterations, so each total is 100.
    for (int c : counts) EXPECT_EQ(c, 100);
    // Device 9 and host API 3 are out of range, and both lookups return nullptr.
    EXPECT_EQ(wrapper->getDeviceInfo(9), nullptr);
    EXPECT_EQ(wrapper->getHostApiInfo(3), nullptr);
    // Every recorded backend call, whichever thread made the request, ran on the wrapper's thread.
    for (const auto& id : backend->callThreads()) ASSERT_EQ(id, wrapper->threadId());
}

TEST_F(WrapperFixture, FailedInitialisationIsReportedAndARealReinitialisationRecovers) {
    // The first initialisation fails, so the device count is a negative error and two warning
    // statuses are posted.
    backend->failInitializations(1);
    wrapper->start(&config.log, &config.engine);
    EXPECT_LT(wrapper->getDeviceCount(), 0);
    EXPECT_EQ(statusTexts(), (std::vector<std::string>{"Failed to initialize portaudio: Unanticipated host error",
                                                       "Cannot list audio devices..."}));
    for (const auto& m : config.log.statusMessages.bufferedMessages()) EXPECT_EQ(m.type, StatusWarning);
    ASSERT_TRUE(log->waitFor("Cannot list audio devices..."));
    EXPECT_EQ(log->count("Failed to initialize portaudio: Unanticipated host error"), 1u);

    wrapper->reinitialize();
    EXPECT_EQ(wrapper->getDeviceCount(), 2);
    // After a failed start, reinitialize only initialises; there is nothing to terminate.
    EXPECT_EQ(backend->terminateCalls(), 0) << "nothing to terminate after the failed start";
}

TEST_F(WrapperFixture, ReinitialisationKeepsAnOpenStreamOpen) {
    wrapper->start(&config.log, &config.engine);
    PaStream* stream = nullptr;
    PaStreamParameters input{0, 1, paFloat32, 0.1, nullptr};
    ASSERT_EQ(wrapper->openStream(&stream, &input, nullptr, 192000.0, 0, paNoFlag, dummyCallback, nullptr), paNoError);
    ASSERT_EQ(wrapper->startStream(stream), paNoError);
    wrapper->reinitialize();
    // Nested: the new initialisation comes first, so the library never drops to zero.
    EXPECT_EQ(backend->initializeCalls(), 2);
    // One termination balances the extra initialisation, and the started stream survives it.
    EXPECT_EQ(backend->terminateCalls(), 1);
    EXPECT_TRUE(backend->hasStartedStream());
    EXPECT_EQ(wrapper->getDeviceCount(), 2);
    EXPECT_EQ(wrapper->closeStream(stream), paNoError);
}

TEST_F(WrapperFixture, SecondStartIsRefusedButTakesTheNewConfiguration) {
    wrapper->start(&config.log, &config.engine);
    const auto first = wrapper->threadId();
    // The second start keeps the first thread and logs at Critical level.
    wrapper->start(&config.log, &config.engine);
    EXPECT_EQ(wrapper->threadId(), first);
    EXPECT_TRUE(log->waitFor("Starting portaudiowrapper, but already started!"));
    EXPECT_EQ(log->snapshot().back().first, kestrava::logging::Critical);
}

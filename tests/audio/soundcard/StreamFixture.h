/*
 * Fixture for soundcard stream tests. SetUp builds a scripted backend with two host APIs and three
 * devices, hands it to a PortaudioWrapper and starts that wrapper on the test instance's log and
 * engine. Tests then call makeStream for a device index, and use waitPasses, statusCount and
 * expectAllCallsOnWrapperThread to observe the stream's worker, the status messages and which
 * threads reached the backend. TearDown destroys the stream before the wrapper it refers to.
 */
#pragma once

#include "audio/soundcard/PortAudioSoundcardStream.h"
#include "audio/soundcard/PortaudioWrapper.h"
#include "support/CapturedLog.h"
#include "support/ManualSteadyClock.h"
#include "ScriptedAudioBackend.h"
#include "support/WaitUntil.h"
#include "support/TestInstance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using kestrava::test::CapturedLog;

// A started wrapper over a scripted library with two ALSA input devices and one JACK device, a
// manual steady clock for the watchdog and the callback stamps, and worker passes of 1 ms.
struct StreamFixture : testing::Test {
    using Device = ScriptedAudioBackend::Device;
    using HostApi = ScriptedAudioBackend::HostApi;

    kestrava::test::TestInstance config{192000, 2040};
    std::shared_ptr<CapturedLog> log = CapturedLog::attach(config.log.logger);
    kestrava::test::ManualSteadyClock clock;
    // Non-owning pointer to the backend once the wrapper owns it; valid until the wrapper is
    // reset.
    ScriptedAudioBackend* backend = nullptr;
    std::unique_ptr<kestrava::audio::soundcard::PortaudioWrapper> wrapper;
    std::unique_ptr<kestrava::audio::soundcard::PortAudioSoundcardStream> stream;

    static std::vector<Device> defaultDevices() {
        // The second field is the host API index, so devices 0 and 1 are on ALSA and device 2 on
        // JACK.
        return {{"Card A", 0, 2, 0, true, false}, {"Card B", 0, 2, 0, true, false}, {"Jack in", 1, 2, 0, true, false}};
    }

    void SetUp() override {
        config.values.streamWaitSeconds = 0.001f;
        auto scripted = std::make_unique<ScriptedAudioBackend>(
            std::vector<HostApi>{{"ALSA", paALSA}, {"JACK Audio Connection Kit", paJACK}}, defaultDevices());
        backend = scripted.get();
        // Ownership of the backend moves to the wrapper here; backend keeps the raw pointer for
        // scripting and inspection.
        wrapper = std::make_unique<kestrava::audio::soundcard::PortaudioWrapper>(std::move(scripted));
        wrapper->start(&config.log, &config.engine);
    }
    void TearDown() override {
        // The stream goes first because it holds a reference to *wrapper.
        stream.reset();
        wrapper.reset();
    }

    // Each stream runs on the manual clock, so tests move time for the watchdog and the callback
    // stamps themselves.
    void makeStream(int device) { stream = std::make_unique<kestrava::audio::soundcard::PortAudioSoundcardStream>(config.log, config.engine, config.values, *wrapper, device, clock); }
    // At least two complete worker passes after this moment (a whole wait and watchdog check).
    void waitPasses(std::uint64_t n = 2) {
        const auto from = stream->workerPasses();
        // waitUntil gives up after its own limit, which fails the test through ASSERT_TRUE.
        ASSERT_TRUE(waitUntil([&] { return stream->workerPasses() >= from + n; }));
    }
    int statusCount(const std::string& text, int type) const {
        int n = 0;
        for (const auto& m : config.log.statusMessages.bufferedMessages()) {
            // A message counts if it contains the text anywhere, not only at the start, and has
            // the given type.
            if (std::string(m.text).find(text) != std::string::npos && m.type == type) ++n;
        }
        return n;
    }
    void expectAllCallsOnWrapperThread() const {
        // Every backend call recorded so far must have come from the wrapper's own thread.
        for (const auto& id : backend->callThreads()) ASSERT_EQ(id, wrapper->threadId());
    }
};

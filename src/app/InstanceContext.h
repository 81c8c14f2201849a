#pragma once

#include "app/StopRequester.h"
#include "audio/SampleHook.h"
#include "logging/EngineSettings.h"
#include "logging/InstanceLog.h"

#include <atomic>
#include <cstdint>

namespace kestrava::app {

// The pieces of one instance, held together for wiring only: each engine part is handed the
// pieces it uses. It outlives every engine thread. The sample hooks go before the log, the log
// (with its status object and logger thread) last.
struct InstanceContext {
    // 192000 Hz with 2040 samples per block, or 176400 Hz with 1911.
    InstanceContext(std::int32_t sampleRate, std::int32_t blockLength,
                    const kestrava::platform::SystemClock& clock = kestrava::platform::realSystemClock())
        : log(clock), values(sampleRate, blockLength) {}

    InstanceContext(const InstanceContext&) = delete;
    InstanceContext& operator=(const InstanceContext&) = delete;

    kestrava::logging::InstanceLog log;
    kestrava::logging::EngineSettings engine;
    kestrava::logging::InstanceValues values;
    kestrava::audio::SampleHooks sampleHooks;
    // The engine's runner while it lives (set by its owner), for parts that must stop the engine.
    std::atomic<StopRequester*> stopRequester{nullptr};
};

}  // namespace kestrava::app

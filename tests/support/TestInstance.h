#pragma once

// The engine pieces of one instance for a test: the log, the live engine settings and the
// run-time values, each handed to the parts under test as the program hands them.
#include "logging/EngineSettings.h"
#include "logging/InstanceLog.h"

#include <cstdint>

namespace kestrava::test {

struct TestInstance {
    explicit TestInstance(std::int32_t sampleRate = 192000, std::int32_t blockLength = 2040)
        : values(sampleRate, blockLength) {}

    kestrava::logging::InstanceLog log;
    kestrava::logging::EngineSettings engine;
    kestrava::logging::InstanceValues values;
};

}  // namespace kestrava::test

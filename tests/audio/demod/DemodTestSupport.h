#pragma once

#include "support/WaitUntil.h"
#include "support/TestInstance.h"
#include "support/CapturedLog.h"
#include "audio/SampleHook.h"

#include <memory>
#include <string>
#include <vector>

// An instance's engine pieces whose log messages a test can read, with its sample-hook slots.
struct LoggedConfig {
    explicit LoggedConfig(int rate = 192000) : config(rate, rate == 176400 ? 1911 : 2040) {
        config.log.logger.addSink(sink);
        config.log.logger.enable();
    }
    std::shared_ptr<kestrava::test::CapturedLog> sink = std::make_shared<kestrava::test::CapturedLog>();
    kestrava::test::TestInstance config;
    kestrava::audio::SampleHooks hooks;
};

// The fields a demodulated record carries, in their order.
struct Record {
    float left, right, quad, pilot, rds, mpx;
};

#pragma once

#include "support/WaitUntil.h"
#include "logging/KestravaInstanceConfig.h"
#include "support/CapturedLog.h"

#include <memory>
#include <string>
#include <vector>

// An instance configuration whose log messages a test can read.
struct LoggedConfig {
    explicit LoggedConfig(int rate = 192000) : config(rate, rate == 176400 ? 1911 : 2040) {
        config.logger.addSink(sink);
        config.logger.enable();
    }
    std::shared_ptr<kestrava::test::CapturedLog> sink = std::make_shared<kestrava::test::CapturedLog>();
    kestrava::logging::KestravaInstanceConfig config;
};

// The fields a demodulated record carries, in their order.
struct Record {
    float left, right, quad, pilot, rds, mpx;
};

#pragma once

#include "support/WaitUntil.h"
#include "support/TestInstance.h"
#include "support/CapturedLog.h"

#include <memory>
#include <string>
#include <vector>

namespace nettest {

// An instance's engine pieces whose log is captured.
struct CapturedConfig {
    CapturedConfig() {
        log->minLevel = kestrava::logging::Debug;
        config.log.logger.addSink(log);
        config.log.logger.enable();
    }
    // Log records are written by the logger thread; flushes them by waiting for a marker.
    void settleLog() {
        config.log.logger.log(1, kestrava::logging::Info, "-- settle {} --", ++marker);
        log->waitFor("-- settle " + std::to_string(marker) + " --");
    }
    std::vector<std::string> statusTexts() const {
        std::vector<std::string> result;
        for (const kestrava::logging::StatusMessage& m : config.log.statusMessages.bufferedMessages()) result.emplace_back(m.text);
        return result;
    }

    std::shared_ptr<kestrava::test::CapturedLog> log = std::make_shared<kestrava::test::CapturedLog>();
    kestrava::test::TestInstance config{192000, 2040};
    int marker = 0;
};

}  // namespace nettest

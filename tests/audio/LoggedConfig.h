#pragma once

#include "support/WaitUntil.h"
#include "support/TestInstance.h"
#include "support/CapturedLog.h"

#include <memory>
#include <string>
#include <vector>

// The engine pieces of a 192 kHz instance whose log a test reads.
struct LoggedConfig {
    LoggedConfig() {
        sink->minLevel = kestrava::logging::Debug;
        config.log.logger.addSink(sink);
        config.log.logger.enable();
    }

    // What was logged since the last call, without line ends. A marker logged last shows that the
    // logger thread has passed every earlier record.
    std::vector<std::string> fresh() {
        const std::string marker = "--marker " + std::to_string(++markers) + "--";
        config.log.logger.log(1, kestrava::logging::Info, marker);
        std::vector<std::string> texts;
        waitUntil([&] {
            texts = sink->texts();
            return !texts.empty() && texts.back() == marker;
        });
        std::vector<std::string> result;
        for (std::size_t i = consumed; i + 1 < texts.size(); ++i) {
            if (texts[i].rfind("--marker ", 0) == 0) continue;
            result.push_back(texts[i]);
        }
        consumed = texts.size();
        return result;
    }

    kestrava::test::TestInstance config{192000, 2040};
    std::shared_ptr<kestrava::test::CapturedLog> sink = std::make_shared<kestrava::test::CapturedLog>();

private:
    int markers = 0;
    std::size_t consumed = 0;
};

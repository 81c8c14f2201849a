#pragma once

// A log sink that keeps every record as "level text", for tests that read what was logged. The
// logger writes from its own thread, so a test waits for the records it expects.
#include "logging/LogSink.h"
#include "support/WaitUntil.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace kestrava::test {

class CapturedLog : public kestrava::logging::LogSink {
public:
    void writeLine(const char*, std::size_t) override {}
    void writeRecord(const kestrava::logging::LogRecord& record) override {
        std::lock_guard lock(mutex);
        texts.emplace_back(std::to_string(record.level) + " " + record.text);
        changed.notify_all();
    }
    bool wantsLine() const override { return false; }
    void flush() override {}

    // The texts once `count` have arrived, or what came within the patience.
    std::vector<std::string> waitFor(std::size_t count) {
        return waitUntilSeen([&] { return texts.size() >= count; });
    }
    // The texts once one equals `last`, or what came within the patience.
    std::vector<std::string> waitFor(const std::string& last) {
        return waitUntilSeen([&] { return std::find(texts.begin(), texts.end(), last) != texts.end(); });
    }

private:
    template <typename Ready>
    std::vector<std::string> waitUntilSeen(Ready ready) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, patience, ready);
        return texts;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> texts;
};

}  // namespace kestrava::test

#pragma once

// The tests' one log sink: it keeps every record's level and text (without its line end), and a
// test waits for the records it expects, since the logger writes from its own thread.
#include "logging/LogSink.h"
#include "logging/Logger.h"
#include "support/WaitUntil.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kestrava::test {

class CapturedLog : public kestrava::logging::LogSink {
public:
    using Entry = std::pair<kestrava::logging::LogLevel, std::string>;

    // A new sink added to `logger`, which is then switched on.
    static std::shared_ptr<CapturedLog> attach(kestrava::logging::Logger& logger) {
        auto sink = std::make_shared<CapturedLog>();
        logger.addSink(sink);
        logger.enable();
        return sink;
    }

    void writeLine(const char*, std::size_t) override {}
    void writeRecord(const kestrava::logging::LogRecord& record) override {
        std::string text = record.text;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        std::lock_guard lock(mutex);
        entries.emplace_back(record.level, std::move(text));
        changed.notify_all();
    }
    bool wantsLine() const override { return false; }
    void flush() override {}

    // True once `n` texts start with `prefix`; false when they did not come within the patience.
    bool waitFor(const std::string& prefix, std::size_t n = 1) const {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, patience, [&] { return countLocked(prefix) >= n; });
    }
    // True once `n` records have arrived.
    bool waitForCount(std::size_t n) const {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, patience, [&] { return entries.size() >= n; });
    }

    // The texts that start with `prefix`.
    std::size_t count(const std::string& prefix) const {
        std::lock_guard lock(mutex);
        return countLocked(prefix);
    }
    std::vector<Entry> snapshot() const {
        std::lock_guard lock(mutex);
        return entries;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (auto& e : snapshot()) out.push_back(std::move(e.second));
        return out;
    }
    // Every record as "level text".
    std::vector<std::string> leveledTexts() const {
        std::vector<std::string> out;
        for (const auto& e : snapshot()) out.push_back(std::to_string(e.first) + " " + e.second);
        return out;
    }
    // The texts that start with any of the prefixes, in order of arrival.
    std::vector<std::string> matching(const std::vector<std::string>& prefixes) const {
        std::vector<std::string> out;
        for (const auto& e : snapshot()) {
            if (std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return e.second.rfind(p, 0) == 0; })) {
                out.push_back(e.second);
            }
        }
        return out;
    }

private:
    std::size_t countLocked(const std::string& prefix) const {
        return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(),
                                                      [&](const Entry& e) { return e.second.rfind(prefix, 0) == 0; }));
    }

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Entry> entries;
};

}  // namespace kestrava::test

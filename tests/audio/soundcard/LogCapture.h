/*
 * Test log sink that keeps each record given to writeRecord as its level and text without trailing
 * newlines, under a mutex, and notifies a condition variable on every record. attach creates the
 * sink, adds it to a logger and enables that logger. waitFor blocks until enough records start
 * with a prefix, while count, snapshot and matching query what has arrived.
 */
#pragma once

#include "support/WaitUntil.h"
#include "logging/LogSink.h"
#include "logging/Logger.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Keeps every record's level and text (without its line end); waits for records to arrive.
class LogCapture : public kestrava::logging::LogSink {
public:
    static std::shared_ptr<LogCapture> attach(kestrava::logging::Logger& logger) {
        auto sink = std::make_shared<LogCapture>();
        logger.addSink(sink);
        logger.enable();
        return sink;
    }

    // Line output is discarded and wantsLine returns false; only whole records are kept.
    void writeLine(const char*, std::size_t) override {}
    void writeRecord(const kestrava::logging::LogRecord& record) override {
        std::string text = record.text;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        // The lock covers both the append and the notify, so a waiter's predicate sees a record
        // either fully added or not at all.
        std::lock_guard lock(mutex);
        entries.emplace_back(record.level, std::move(text));
        changed.notify_all();
    }
    bool wantsLine() const override { return false; }
    void flush() override {}

    // Records whose text starts with `prefix`.
    int count(const std::string& prefix) const {
        std::lock_guard lock(mutex);
        int n = 0;
        // rfind at position 0 matches only at the start of the text, so this counts prefix
        // matches.
        for (const auto& e : entries) n += e.second.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    bool waitFor(const std::string& prefix, int n = 1) const {
        std::unique_lock lock(mutex);
        // Returns false if fewer than n matching records arrive within the test patience; the
        // predicate recounts all entries each time it is woken.
        return changed.wait_for(lock, kestrava::test::patience, [&] {
            int c = 0;
            for (const auto& e : entries) c += e.second.rfind(prefix, 0) == 0 ? 1 : 0;
            return c >= n;
        });
    }
    std::vector<std::pair<kestrava::logging::LogLevel, std::string>> snapshot() const {
        std::lock_guard lock(mutex);
        return entries;
    }
    // The texts that start with any of the prefixes, in order of arrival.
    std::vector<std::string> matching(const std::vector<std::string>& prefixes) const {
        std::vector<std::string> out;
        // Scanning a copy keeps the lock out of the nested loop; the break adds each text once
        // even when several prefixes match.
        for (const auto& e : snapshot()) {
            for (const auto& p : prefixes) {
                if (e.second.rfind(p, 0) == 0) {
                    out.push_back(e.second);
                    break;
                }
            }
        }
        return out;
    }

private:
    mutable std::mutex mutex;
    // Mutable so the const queries can lock and wait.
    mutable std::condition_variable changed;
    std::vector<std::pair<kestrava::logging::LogLevel, std::string>> entries;
};

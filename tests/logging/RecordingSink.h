/*
 * Stores each line and record it gets under one mutex and wakes waiters through one condition
 * variable. writeLine stores text and length. writeRecord stores the record and its text, marks
 * entered, then blocks while holding is set. A test calls hold, logs, waits in waitForEntered
 * until the logger thread is inside writeRecord, fills the queue, then calls release.
 */
#pragma once

#include "support/WaitUntil.h"
#include "logging/LogSink.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// A sink that keeps what it is given; it can hold the logger thread inside writeRecord until
// released, to fill the queue behind it.
class RecordingSink : public kestrava::logging::LogSink {
public:
    explicit RecordingSink(bool lines) : lines(lines) {}

    void writeLine(const char* line, std::size_t length) override {
        std::lock_guard lock(mutex);
        texts.emplace_back(line, length);
        lengths.push_back(length);
        changed.notify_all();
    }
    void writeRecord(const kestrava::logging::LogRecord& record) override {
        std::unique_lock lock(mutex);
        records.push_back(record);
        texts.emplace_back(record.text);
        entered = true;
        changed.notify_all();
        // The wait releases the mutex, so release can take it, clear holding and notify.
        changed.wait(lock, [this] { return !holding; });
    }
    bool wantsLine() const override { return lines; }
    void flush() override {}

    void hold() {
        std::lock_guard lock(mutex);
        holding = true;
    }
    void release() {
        std::lock_guard lock(mutex);
        holding = false;
        changed.notify_all();
    }
    bool waitForEntered() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kestrava::test::patience, [this] { return entered; });
    }
    // Lines and records both go into texts, so n counts them together; returns false if patience
    // runs out first.
    bool waitForCount(std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kestrava::test::patience, [&] { return texts.size() >= n; });
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return texts;
    }

    std::vector<kestrava::logging::LogRecord> records;
    std::vector<std::size_t> lengths;

private:
    const bool lines;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> texts;
    bool holding = false;
    bool entered = false;
};

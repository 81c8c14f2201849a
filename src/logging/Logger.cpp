/*
 * Callers format on their own stack and push fixed records onto the lock-free queue of a shared
 * Core. The Core's thread pops them, dispatches each to the sinks, flushes after each batch and
 * polls while idle. stop() disables logging and queues a Shutdown record. It then sets the stop
 * flag under the wake mutex and waits for the Core to report stopped, joining the thread or
 * letting it go.
 */
#include "logging/Logger.h"

#include <fmt/format.h>

#include <boost/lockfree/policies.hpp>
#include <boost/lockfree/queue.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace kestrava::logging {

// What the logger thread uses, shared with it so that a thread let go by stop() never touches
// freed memory.
struct Logger::Core : LogSinker {
    explicit Core(const kestrava::platform::SystemClock& c) : clock(c) {}

    const kestrava::platform::SystemClock& clock;
    boost::lockfree::queue<LogRecord, boost::lockfree::capacity<Logger::queueCapacity>> queue;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> stopped{false};
    std::mutex wakeMutex;
    std::condition_variable wake;

    void run() {
        LogRecord record;
        for (;;) {
            // Producers never signal (that would cost them a lock): the thread polls every 100 ms.
            while (queue.empty()) {
                // The flag also ends the thread when the Shutdown record found the queue full, but
                // only after the queue has drained.
                if (stopRequested.load()) return finish();
                std::unique_lock lock(wakeMutex);
                wake.wait_for(lock, std::chrono::milliseconds(100));
            }
            while (queue.pop(record)) {
                // Records queued behind Shutdown are left in the queue and never dispatched.
                if (record.level == Shutdown) return finish();
                dispatch(record);
            }
            // Sinks are flushed once per drained batch rather than once per record.
            flushSinks();
        }
    }

    void finish() {
        flushSinks();
        {
            // Storing under the mutex keeps stop()'s predicate wait from missing the notify
            // between its check and its sleep.
            std::lock_guard lock(wakeMutex);
            stopped.store(true);
        }
        wake.notify_all();
    }
};

Logger::Logger(const kestrava::platform::SystemClock& clock) : core(std::make_shared<Core>(clock)) {
    // The thread holds its own shared_ptr to the Core, so the Core outlives a thread that stop()
    // detaches.
    thread = std::thread([c = core] { c->run(); });
}

Logger::~Logger() {
    stop();
    // Records queued after the shutdown record are discarded with the core.
}

void Logger::addSink(std::shared_ptr<LogSink> sink) { core->addSink(std::move(sink)); }

void Logger::enable() { enabled.store(true); }

bool Logger::hasStopped() const { return core->stopped.load(); }

std::size_t Logger::copyRaw(char* buffer, std::string_view text) noexcept {
    // Copies at most 512 bytes but returns the full length, so submit knows where a long text was
    // cut.
    const std::size_t n = std::min(text.size(), LogRecord::textSize);
    std::memcpy(buffer, text.data(), n);
    return text.size();
}

void Logger::submit(LogLevel level, char* buffer, std::size_t n) noexcept {
    constexpr std::size_t size = LogRecord::textSize;
    // n = 20 puts the newline at 20 and the NUL at 21. n = 600 puts them at 510 and 511, leaving
    // 510 characters of text.
    buffer[std::min(n, size - 2)] = '\n';
    buffer[std::min(n + 1, size - 1)] = '\0';
    const LogRecord record(level, buffer, core->clock.now100ns());
    core->queue.bounded_push(record);  // full: the record is dropped, the caller goes on
}

void Logger::log(int channel, LogLevel level, std::string_view text) noexcept {
    (void)channel;
    if (!isEnabled()) return;
    char buffer[LogRecord::textSize];
    submit(level, buffer, copyRaw(buffer, text));
}

void Logger::logRuntime(int channel, LogLevel level, std::string_view format, fmt::format_args args) noexcept {
    (void)channel;
    if (!isEnabled()) return;
    char buffer[LogRecord::textSize];
    std::size_t n = 0;
    try {
        // Writes at most 512 characters, and the size returned is that of the uncut text.
        n = fmt::vformat_to_n(buffer, sizeof buffer, format, args).size;
    } catch (...) {
        // A bad run-time format throws; the raw format text is queued instead.
        n = copyRaw(buffer, format);
    }
    submit(level, buffer, n);
}

void Logger::stop() {
    enabled.store(false);
    // Shutdown is queued behind any records already waiting, so those are still dispatched before
    // the thread ends.
    core->queue.bounded_push(LogRecord(Shutdown, "", core->clock.now100ns()));
    {
        std::lock_guard lock(core->wakeMutex);
        core->stopRequested.store(true);
    }
    core->wake.notify_all();
    // After an earlier join or detach the thread is no longer joinable, so a repeated stop()
    // returns here.
    if (!thread.joinable()) return;
    {
        std::unique_lock lock(core->wakeMutex);
        core->wake.wait_for(lock, std::chrono::milliseconds(stopWaitMs), [this] { return core->stopped.load(); });
    }
    if (core->stopped.load()) {
        thread.join();
    } else {
        // The detached thread keeps only its Core reference and may finish later without touching
        // this Logger.
        thread.detach();
    }
}

void logWarning(Logger& logger, int channel, fmt::format_string<const char*> format, const char* text) {
    logger.log(channel, Warning, format, text);
}

}  // namespace kestrava::logging

#pragma once

#include "platform/SteadyClock.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kestrava::test {

// A steady clock the test moves. A sleep moves it on at once (hours of pacing run in
// milliseconds); a timed wait lasts until the condition holds or the test has moved the clock
// past the deadline, looking at the clock every millisecond of real time meanwhile.
class ManualSteadyClock final : public kestrava::platform::SteadyClock {
public:
    explicit ManualSteadyClock(std::int64_t startNs = 1'000'000'000) : now(startNs) {}

    std::int64_t nowNs() const override { return now.load(); }
    void sleepNs(std::int64_t ns) const override {
        sleeps.fetch_add(1);
        if (ns > 0) now.fetch_add(ns);
    }
    bool waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, std::int64_t deadlineNs,
                   const std::function<bool()>& ready) const override {
        while (!ready()) {
            if (now.load() >= deadlineNs) return false;
            condition.wait_for(lock, std::chrono::milliseconds(1));
        }
        return true;
    }

    void set(std::int64_t ns) { now.store(ns); }
    void advanceNs(std::int64_t ns) { now.fetch_add(ns); }
    void advanceSeconds(double s) { now.fetch_add(static_cast<std::int64_t>(s * 1e9)); }
    int sleepCount() const { return sleeps.load(); }

private:
    mutable std::atomic<std::int64_t> now;
    mutable std::atomic<int> sleeps{0};
};

}  // namespace kestrava::test

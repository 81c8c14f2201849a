/*
 * Supplies the process's real clock implementation: time, sleeps and timed condition waits all
 * come from the steady clock, and realSteadyClock() returns one shared instance.
 */
#include "platform/SteadyClock.h"

#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace kestrava::platform {

namespace {

class RealSteadyClock final : public SteadyClock {
public:
    std::int64_t nowNs() const override { return steadyNowNs(); }

    void sleepNs(std::int64_t ns) const override {
        if (ns > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
    }

    bool waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, std::int64_t deadlineNs,
                   const std::function<bool()>& ready) const override {
        if (deadlineNs == never) {
            // The predicate form returns only once ready() holds, so true is exact here.
            condition.wait(lock, ready);
            return true;
        }
        // steadyNowNs() counts from the steady clock's own epoch, so the deadline converts exactly.
        const std::chrono::steady_clock::time_point deadline{std::chrono::nanoseconds(deadlineNs)};
        // At the deadline this returns ready() evaluated under the lock, so a late signal still
        // counts.
        return condition.wait_until(lock, deadline, ready);
    }
};

}  // namespace

const SteadyClock& realSteadyClock() {
    static const RealSteadyClock clock;
    return clock;
}

}  // namespace kestrava::platform

#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>

namespace kestrava::platform {

// The steady (monotonic) clock behind one interface, for intervals, deadlines, pacing and timed
// waits. Code that waits or paces reads time only through it, so that a test can put a clock it
// moves in its place and assert order and cause instead of elapsed real time.
class SteadyClock {
public:
    // A deadline that never comes: waitUntil() then waits for the condition alone.
    static constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

    virtual ~SteadyClock() = default;

    // Nanoseconds since an arbitrary fixed moment; never goes back.
    virtual std::int64_t nowNs() const = 0;

    // Pauses the calling thread for about `ns` of this clock's time (nothing for ns <= 0).
    virtual void sleepNs(std::int64_t ns) const = 0;

    // With `lock` held on the mutex that guards what `ready` reads: waits on `condition` until
    // ready() holds or this clock reaches `deadlineNs`. Returns ready(). Whoever makes ready()
    // true notifies `condition`.
    virtual bool waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                           std::int64_t deadlineNs, const std::function<bool()>& ready) const = 0;
};

// The process's real steady clock (std::chrono::steady_clock, CLOCK_MONOTONIC).
const SteadyClock& realSteadyClock();

}  // namespace kestrava::platform

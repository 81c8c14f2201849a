/*
 * Hands units from releasing threads to a single consumer under one mutex: release() adds to the
 * count and wakes the condition, acquire() or waitAndClear() sleeps on it and takes units, and
 * close() or interrupt() send a sleeping consumer back without any. The waiting flag is true only
 * while a consumer sleeps, which is what lets close() skip the notify.
 */
#include "platform/CountingSemaphore.h"

#include "platform/SteadyClock.h"

#include <cmath>

namespace kestrava::platform {

void CountingSemaphore::release(std::int32_t n) {
    {
        std::lock_guard lock(mutex);
        units += n;
    }
    // Notifying after the lock is dropped lets the woken consumer take the mutex at once.
    condition.notify_all();
}

bool CountingSemaphore::acquire(std::int32_t n) {
    std::unique_lock lock(mutex);
    // Looping rechecks after spurious wake-ups; e.g. with units at 2, acquire(3) sleeps until a
    // release(1) makes 3, then takes all 3.
    while (units < n && !closed && !interrupted) {
        waiting = true;
        condition.wait(lock);
    }
    waiting = false;
    if (closed) return false;
    if (units >= n) {
        units -= n;
        return true;
    }
    interrupted = false;
    return false;
}

void CountingSemaphore::waitAndClear(double seconds) { waitAndClear(seconds, realSteadyClock()); }

void CountingSemaphore::waitAndClear(double seconds, const SteadyClock& clock) {
    std::unique_lock lock(mutex);
    // A NaN or negative time-out does not wait; a huge one is capped at a year.
    const double limited = (seconds > 0.0) ? std::fmin(seconds, 3.15e7) : 0.0;
    const auto signalled = [this] { return units > 0 || closed; };
    if (!signalled() && limited > 0.0) {
        waiting = true;
        clock.waitUntil(condition, lock, clock.nowNs() + static_cast<std::int64_t>(limited * 1e9), signalled);
    }
    waiting = false;
    if (signalled()) units = 0;
}

void CountingSemaphore::close() {
    std::lock_guard lock(mutex);
    closed = true;
    if (waiting) condition.notify_all();
    units = 0;
}

void CountingSemaphore::clearCount() {
    std::lock_guard lock(mutex);
    units = 0;
}

void CountingSemaphore::interrupt() {
    {
        std::lock_guard lock(mutex);
        interrupted = true;
    }
    condition.notify_all();
}

std::int32_t CountingSemaphore::count() const {
    std::lock_guard lock(mutex);
    return units;
}

bool CountingSemaphore::isWaiting() const {
    std::lock_guard lock(mutex);
    return waiting;
}

bool CountingSemaphore::isClosed() const {
    std::lock_guard lock(mutex);
    return closed;
}

}  // namespace kestrava::platform

/*
 * Supplies the real pacing clock: steady-clock time in nanoseconds and a blocking sleep of the
 * current thread.
 */
#include "audio/soundcard/PacingClock.h"

#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace kestrava::audio::soundcard {

namespace {

class RealPacingClock final : public PacingClock {
public:
    std::int64_t nowNs() override { return kestrava::platform::steadyNowNs(); }
    void sleepNs(std::int64_t ns) override { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); }
};

}  // namespace

PacingClock& realPacingClock() {
    // A function-local static is built once, on first call, even when threads race to make that
    // call; every caller then shares this one object.
    static RealPacingClock clock;
    return clock;
}

}  // namespace kestrava::audio::soundcard

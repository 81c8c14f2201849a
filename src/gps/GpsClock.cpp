/*
 * Supplies the single real clock for the GPS reader: platform steady nanoseconds, UTC seconds from
 * time(), and sleeps on the calling thread.
 */
#include "gps/GpsClock.h"

#include "platform/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace kestrava::gps {

namespace {

class RealGpsClock final : public GpsClock {
public:
    std::int64_t steadyNs() override { return kestrava::platform::steadyNowNs(); }
    std::int64_t utcSeconds() override { return static_cast<std::int64_t>(std::time(nullptr)); }
    void sleepMs(int milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
};

}  // namespace

GpsClock& realGpsClock() {
    // Built on first use; every call returns the same object.
    static RealGpsClock clock;
    return clock;
}

}  // namespace kestrava::gps

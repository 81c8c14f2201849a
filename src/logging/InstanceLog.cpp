/*
 * Holds an instance's logger, its status message ring, its status object and its GPS block. The
 * status and GPS block each have their own mutex and are handed out as copies, so no caller keeps
 * a lock while using them.
 */
#include "logging/InstanceLog.h"

#include "logging/KestravaStatus.h"

#include <utility>

namespace kestrava::logging {

InstanceLog::InstanceLog(const kestrava::platform::SystemClock& clock) : logger(clock), statusMessages(clock) {}

InstanceLog::~InstanceLog() {
    setStatus(nullptr);
    logger.stop();
}

std::shared_ptr<KestravaStatus> InstanceLog::getStatus() const {
    std::lock_guard lock(statusMutex);
    // The caller gets its own shared pointer, so the object stays alive even if setStatus replaces
    // it meanwhile.
    return status;
}

void InstanceLog::setStatus(std::shared_ptr<KestravaStatus> newStatus) {
    std::shared_ptr<KestravaStatus> old;
    {
        std::lock_guard lock(statusMutex);
        old = std::exchange(status, std::move(newStatus));
    }
    // `old` is released outside the lock: the status object's destructor may take time.
}

void InstanceLog::storeGpsStatus(const GpsSyncStatus& newStatus) {
    std::lock_guard lock(gpsMutex);
    gps = newStatus;
}

GpsSyncStatus InstanceLog::gpsStatus() const {
    std::lock_guard lock(gpsMutex);
    return gps;
}

}  // namespace kestrava::logging

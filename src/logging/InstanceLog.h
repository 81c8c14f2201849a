#pragma once

#include "logging/GpsSyncStatus.h"
#include "logging/Logger.h"
#include "logging/StatusMessageRing.h"

#include <memory>
#include <mutex>

namespace kestrava::logging {

class KestravaStatus;

// Where an instance's engine parts report to: the logger, the status messages shown on the status
// page, the link status object and the GPS status block. It outlives every engine thread.
class InstanceLog {
public:
    explicit InstanceLog(const kestrava::platform::SystemClock& clock = kestrava::platform::realSystemClock());
    ~InstanceLog();

    InstanceLog(const InstanceLog&) = delete;
    InstanceLog& operator=(const InstanceLog&) = delete;

    // A new shared pointer to the status object; empty until the owner has assigned one.
    std::shared_ptr<KestravaStatus> getStatus() const;
    void setStatus(std::shared_ptr<KestravaStatus> status);

    // The GPS status block, written once per stamped block and read by the status page.
    void storeGpsStatus(const GpsSyncStatus& status);
    GpsSyncStatus gpsStatus() const;

    Logger logger;
    StatusMessageRing statusMessages;

private:
    mutable std::mutex statusMutex;
    std::shared_ptr<KestravaStatus> status;
    mutable std::mutex gpsMutex;
    GpsSyncStatus gps;
};

}  // namespace kestrava::logging

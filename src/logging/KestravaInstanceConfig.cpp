/*
 * Builds one instance's configuration from its sample rate and block length, and guards its status
 * object and GPS block with separate mutexes, handing out copies. On destruction the status is
 * dropped first, then the sample hooks, and only then is the logger stopped.
 */
#include "logging/KestravaInstanceConfig.h"

#include "logging/KestravaStatus.h"

#include <utility>

namespace kestrava::logging {

KestravaInstanceConfig::KestravaInstanceConfig(std::int32_t sampleRate_, std::int32_t blockLength_,
                                               const kestrava::platform::SystemClock& clock)
    : sampleRate(sampleRate_), blockLength(blockLength_), logger(clock), statusMessages(clock),
      sequenceWindow(sampleRate_, blockLength_) {
    // Input and nominal rates start at the fixed input rate.
    values.inputSampleRate = sampleRate;
    values.nominalSampleRate = sampleRate;
}

KestravaInstanceConfig::~KestravaInstanceConfig() {
    setStatus(nullptr);
    // Hooks are released from the last slot down to slot 0, all before the logger stops.
    for (int i = sampleHookCount - 1; i >= 0; --i) sampleHooks[i].reset();
    logger.stop();
}

std::shared_ptr<KestravaStatus> KestravaInstanceConfig::getStatus() const {
    std::lock_guard lock(statusMutex);
    return status;
}

void KestravaInstanceConfig::setStatus(std::shared_ptr<KestravaStatus> newStatus) {
    std::shared_ptr<KestravaStatus> old;
    {
        std::lock_guard lock(statusMutex);
        old = std::exchange(status, std::move(newStatus));
    }
    // `old` is released outside the lock: the status object's destructor may take time.
}

void KestravaInstanceConfig::storeGpsStatus(const GpsSyncStatus& newStatus) {
    std::lock_guard lock(gpsMutex);
    gps = newStatus;
}

GpsSyncStatus KestravaInstanceConfig::gpsStatus() const {
    std::lock_guard lock(gpsMutex);
    return gps;
}

}  // namespace kestrava::logging

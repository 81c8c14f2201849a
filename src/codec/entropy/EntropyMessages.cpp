/*
 * Logging helpers for the entropy coder: each does nothing when instanceLog is null, otherwise
 * logs an error at level 1 or posts the bitstream error status text.
 */
#include "codec/entropy/EntropyMessages.h"

#include "logging/InstanceLog.h"

using kestrava::logging::StatusError;

using kestrava::logging::InstanceLog;

namespace kestrava::codec::entropy {

namespace EntropyMessages {

void logError(InstanceLog* instanceLog, std::string_view text) {
    if (instanceLog != nullptr) instanceLog->logger.log(1, kestrava::logging::Error, text);
}

void postBitstreamError(InstanceLog* instanceLog) {
    if (instanceLog != nullptr) instanceLog->statusMessages.postStatusText(StatusError, bitstreamError);
}

void logTooManyBytes(InstanceLog* instanceLog, std::uint32_t bytes, std::uint32_t capacity) {
    if (instanceLog != nullptr) {
        // Reports the stream's byte count next to the capacity it exceeded.
        instanceLog->logger.log(1, kestrava::logging::Error, "Huff resulted in too many bytes, {} / {}", bytes, capacity);
    }
}

}  // namespace EntropyMessages

}  // namespace kestrava::codec::entropy

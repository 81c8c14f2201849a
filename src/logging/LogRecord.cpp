/*
 * Builds log records, copying caller text into the fixed array so that a record stays a plain
 * value.
 */
#include "logging/LogRecord.h"

#include "platform/Clock.h"

#include <cstring>

namespace kestrava::logging {

LogRecord::LogRecord() : level(Debug), valid(1), text{}, time(kestrava::platform::systemNow100ns()) {}

LogRecord::LogRecord(LogLevel level_, const char* text_, std::int64_t time_)
    : level(level_), valid(1), text{}, time(time_) {
    if (text_ != nullptr) {
        // Text longer than 511 characters keeps 511, with the NUL at index 511; a null text leaves
        // the zeroed array.
        std::size_t n = strnlen(text_, textSize - 1);
        std::memcpy(text, text_, n);
        text[n] = '\0';
    }
}

}  // namespace kestrava::logging

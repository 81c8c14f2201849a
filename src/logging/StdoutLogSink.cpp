/*
 * Writes each logger line to the chosen stream in one fwrite, then flushes it.
 */
#include "logging/StdoutLogSink.h"

#include <cstdio>

namespace kestrava::logging {

void StdoutLogSink::writeLine(const char* line, std::size_t length) {
    std::fwrite(line, 1, length, stream);
    std::fflush(stream);
}

}  // namespace kestrava::logging

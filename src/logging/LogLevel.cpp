/*
 * Looks up a level's printed word in a table indexed by the level number.
 */
#include "logging/LogLevel.h"

namespace kestrava::logging {

const char* levelWord(std::int32_t level) {
    static constexpr const char* words[] = {
        "   debug", "   trace", "    info", " warning", "   error", "critical",
        "--------Shutdown", "--------Trace", "--------End trace",
    };
    // Negative or above 8 has no table entry, so the fixed-width placeholder is returned.
    if (level < 0 || level > 8) return "    ????";
    return words[level];
}

}  // namespace kestrava::logging

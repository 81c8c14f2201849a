/*
 * Formats texts into fixed buffers: a local-time prefix, then the message cut to the space left,
 * then a newline and NUL at the text's end or just before the buffer's limit.
 */
#include "logging/MessageFormat.h"

#include <fmt/format.h>

#include <cstring>

namespace kestrava::logging {

FormatResult vformatToBuffer(char* buffer, std::size_t size, fmt::string_view format, fmt::format_args args) {
    const auto result = fmt::vformat_to_n(buffer, size, format, args);
    return {result.out, result.size};
}

std::size_t formatTimePrefix(char* buffer, std::size_t size, std::int64_t now100ns) {
    const kestrava::platform::LocalTime t = kestrava::platform::toLocalTime(now100ns / kestrava::platform::ticksPerSecond);
    const FormatResult r = formatToBuffer(buffer, size, "{:d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} ", t.year, t.month,
                                          t.day, t.hour, t.minute, t.second);
    // The prefix's full length is capped at the buffer size, so callers never offset past the end.
    return std::min(r.count, size);
}

std::size_t finishTimedMessage(char (&buffer)[statusTextSize], std::size_t n) {
    // n = 30 gives the newline at 30 and the NUL at 31. n = 2000 gives them at 1022 and 1023.
    buffer[std::min(n, statusTextSize - 2)] = '\n';
    buffer[std::min(n + 1, statusTextSize - 1)] = '\0';
    return n;
}

std::size_t formatTimedTextAt(char (&buffer)[statusTextSize], std::int64_t now100ns, std::string_view text) {
    const std::size_t p = formatTimePrefix(buffer, statusTextSize, now100ns);
    // Only what fits after the prefix is copied, but the count passed on still includes the whole
    // text.
    std::memcpy(buffer + p, text.data(), std::min(text.size(), statusTextSize - p));
    return finishTimedMessage(buffer, p + text.size());
}

}  // namespace kestrava::logging

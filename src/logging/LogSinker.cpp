/*
 * Offers each record to the sinks whose minimum level it reaches. Sinks that take records get the
 * record itself. Sinks that take lines share one line, formatted into the sinker's buffer.
 * formatLogLine writes the date, the time to the millisecond, the level word and the text, then
 * ensures exactly one trailing newline and a NUL within 512 bytes.
 */
#include "logging/LogSinker.h"

#include "platform/Clock.h"

#include <fmt/format.h>

#include <algorithm>

namespace kestrava::logging {

void LogSinker::addSink(std::shared_ptr<LogSink> sink) {
    if (sink) sinks.push_back(std::move(sink));
}

void LogSinker::dispatch(const LogRecord& record) {
    const char* formatted = nullptr;
    std::size_t length = 0;
    for (const auto& sink : sinks) {
        if (record.level < sink->minLevel) continue;
        if (sink->wantsLine()) {
            // The line is formatted only when the first line sink needs it, so record-only sinks
            // never cost a format.
            if (formatted == nullptr) formatted = formatLogLine(record, length);
            sink->writeLine(formatted, length);
        } else {
            sink->writeRecord(record);
        }
    }
}

void LogSinker::flushSinks() {
    for (const auto& sink : sinks) sink->flush();
}

const char* LogSinker::formatLogLine(const LogRecord& record, std::size_t& length) {
    constexpr std::size_t size = sizeof line;
    const std::int64_t seconds = record.time / kestrava::platform::ticksPerSecond;
    // Time is in 100 ns ticks, 10,000 per millisecond: 12,345,678,900,000 gives 1,234,567,890, and
    // modulo 1000 gives 890 ms.
    const int millis = static_cast<int>((record.time / 10'000) % 1000);
    const kestrava::platform::LocalTime t = kestrava::platform::toLocalTime(seconds);
    const auto result = fmt::format_to_n(line, size, "{:d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}.{:03d} {}: {}",
                                         t.year, t.month, t.day, t.hour, t.minute, t.second, millis,
                                         levelWord(record.level), record.text);
    const std::size_t n = result.size;
    std::size_t count = n;
    // A line already ending in newline, as Logger texts do, is kept (n = 40 gives length 40). A
    // 600-character result finds no newline at line[510], puts one there and ends with NUL at 511,
    // length 511.
    if (n == 0 || line[std::min(n - 1, size - 2)] != '\n') {
        line[std::min(n, size - 2)] = '\n';
        count = n + 1;
    }
    const std::size_t end = std::min(count, size - 1);
    line[end] = '\0';
    length = end;
    return line;
}

}  // namespace kestrava::logging

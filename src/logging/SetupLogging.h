#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace kestrava::logging {

class InstanceLog;

// Wires the sinks of an instance and switches its logger on: standard output takes info and
// worse; the trace ring takes everything and feeds the daily log files in `logFolder` with trace
// and worse (trace only in replays after a warning). Debug records are written nowhere.
void setupLogging(InstanceLog& log, const std::atomic<std::int32_t>& folderLimitMb, const std::string& logFolder);

}  // namespace kestrava::logging

/*
 * Connects standard output straight to the logger, and the file sink behind a LogTracer. The
 * logger is enabled only at the end, because its thread dispatches through the same sink list.
 */
#include "logging/SetupLogging.h"

#include "logging/FileLogSink.h"
#include "logging/InstanceLog.h"
#include "logging/LogTracer.h"
#include "logging/StdoutLogSink.h"

#include <memory>

namespace kestrava::logging {

void setupLogging(InstanceLog& log, const std::atomic<std::int32_t>& folderLimitMb, const std::string& logFolder) {
    using namespace kestrava::logging;
    auto stdoutSink = std::make_shared<StdoutLogSink>();
    stdoutSink->minLevel = Info;
    auto tracer = std::make_shared<LogTracer>();
    auto fileSink = std::make_shared<FileLogSink>(&folderLimitMb, logFolder, "kestrava");
    fileSink->minLevel = Trace;
    tracer->addSink(fileSink);
    log.logger.addSink(stdoutSink);
    log.logger.addSink(tracer);
    log.logger.enable();
}

}  // namespace kestrava::logging

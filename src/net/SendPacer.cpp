/*
 * Paces the send thread against a bytes-per-second limit that is reread from the settings on each
 * cycle. A cycle looks at the queue head and may drop a recovery packet whose backlog cannot drain
 * by its deadline. It then pauses through SendTiming until nextSendTime, calls sendNext, and
 * advances the schedule by the sent length divided by the limit. A wait longer than the last
 * spacing could explain is treated as a clock jump and restarts the schedule.
 */
#include "net/SendPacer.h"

#include "logging/EngineSettings.h"
#include "logging/InstanceLog.h"

#include <algorithm>
#include <cmath>
#include <limits>

using kestrava::logging::StatusWarning;


namespace TRP = kestrava::transport::TRP;

namespace kestrava::net {

namespace {

constexpr std::int64_t nsPerMs = 1'000'000;
constexpr std::int64_t nsPerSecond = 1'000'000'000;
// Waits up to this long are always taken as pacing; longer ones only when the last packet's own
// spacing explains them (a slow limit with large packets), otherwise the clock has jumped.
constexpr std::int64_t plainWaitLimitNs = 100 * nsPerMs;
// The schedule may run up to 1 ms ahead because pauses are truncated to whole milliseconds.
constexpr std::int64_t scheduleSlackNs = 2 * nsPerMs;

// Converts a double nanosecond count to int64 without overflow: NaN gives 0, and values at or
// beyond ±9.2e18 clamp to the int64 limits.
std::int64_t saturatingNs(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

}  // namespace

std::int32_t maxDelayMs(const RateLimiterInputs& in) {
    // Example: 1152 records at 48000 Hz give a = 0.024 s; 256 kbit/s with m = 2 give d = 12288
    // bits; a limit of 100000 bytes/s gives e = 800000, f = 0.01536 s and g = 23.04 ms (1500 being
    // 1.5 times 1000 ms per second), so h = 74.03 and the result is 74 ms.
    const float a = static_cast<float>(in.blockLength) / static_cast<float>(in.inputSampleRate);
    const float b = static_cast<float>(in.bitrate) * 1000.0f;
    const float c = static_cast<float>(in.redundancyOverhead) * b;
    const float d = c * a;
    const float e = static_cast<float>(in.rateLimit) * 8.0f;
    const float f = d / e;
    const float g = f * 1500.0f;
    const float h = g + 50.99f;
    if (!std::isfinite(h)) return 50;  // no usable frame length or limit: only the fixed allowance
    if (h >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (h <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(h);
}

RateLimiterInputs SendPacer::readInputs(const kestrava::logging::EngineSettings& settings,
                                        const kestrava::logging::InstanceValues& values) {
    RateLimiterInputs in;
    in.rateLimit = static_cast<std::uint32_t>(settings.rateLimit.load());
    in.bitrate = settings.bitrate.load();
    in.redundancyOverhead = settings.redundancyOverhead.load();
    in.blockLength = values.blockLength;
    in.inputSampleRate = values.inputSampleRate.load();
    return in;
}

SendPacer::SendPacer(kestrava::logging::InstanceLog* log, const kestrava::logging::EngineSettings* settings_,
                     const kestrava::logging::InstanceValues* values_, PacketQueue& queue_, SendTiming& timing_,
                     std::function<std::uint32_t()> sendNext_)
    : instanceLog(log), settings(settings_), values(values_), queue(queue_), timing(timing_), sendNext(std::move(sendNext_)), nextSendTime(timing.nowNs()) {}

void SendPacer::reportClockProblem(std::int64_t wait) {
    instanceLog->statusMessages.postTimedStatusMessage(StatusWarning, 0, "Unexpected clock value (NTP sync?), offset {}",
                                                  wait);
    instanceLog->logger.log(1, kestrava::logging::Critical, "Unexpected clock value (NTP sync?), offset {}", wait);
}

bool SendPacer::cycle() {
    const RateLimiterInputs in = readInputs(*settings, *values);
    // Without a limit the head goes out at once and nextSendTime is left alone, so when a limit is
    // switched on later the schedule lies in the past and the first limited packet is not delayed.
    if (in.rateLimit == 0) {
        if (rateLimitActive) instanceLog->logger.log(1, kestrava::logging::Info, "Rate limiter disabled");
        rateLimitActive = false;
        sendNext();
        return true;
    }
    if (!rateLimitActive) {
        instanceLog->logger.log(1, kestrava::logging::Info, "Enabling rate limiter: max {} bytes per second", in.rateLimit);
        rateLimitActive = true;
    }
    const std::int64_t now = timing.nowNs();
    const PacketQueue::HeadInfo head = queue.head();
    if (head.count == 0) return true;

    // Example: 5000 queued bytes at 100000 bytes/s take 50 ms to drain. With the newest packet
    // queued 30 ms ago and maxDelayMs at 74, the deadline is 44 ms ahead, before the drain would
    // end, so the head is dropped.
    if (head.priority == TRP::Priority::Redundancy) {
        const std::int64_t deadline = head.newestEnqueueTime + static_cast<std::int64_t>(maxDelayMs(in)) * nsPerMs;
        const std::int64_t drainTime =
            saturatingNs(static_cast<double>(head.queuedBytes) / static_cast<double>(in.rateLimit) * 1e9);
        if (deadline < now + drainTime) {
            queue.dropHead();
            ++droppedPackets;
            return true;
        }
        if (droppedPackets > 0) {
            instanceLog->logger.log(1, kestrava::logging::Info, "Bit rate exceeded - rate limiter dropped {} lower-priority packets",
                               droppedPackets);
            droppedPackets = 0;
        }
    }

    const std::int64_t wait = nextSendTime - now;
    if (wait > 0) {
        // With lastSpacing at 300 ms, a wait of up to 302 ms is still taken as pacing. The pause
        // is cut to whole milliseconds, so a 14.7 ms wait sleeps 14 ms and the packet leaves up to
        // 1 ms early.
        if (wait <= std::max(plainWaitLimitNs, lastSpacing + scheduleSlackNs)) {
            if (timing.pause(wait / nsPerMs * nsPerMs)) return false;
        } else {
            // The schedule lies further ahead than any packet could have put it: the clock
            // jumped. Restart the schedule now and send the head at once, so that packets and
            // wake-ups stay in step.
            reportClockProblem(wait);
            nextSendTime = now;
        }
    }

    const std::uint32_t length = sendNext();
    // Example: 1400 bytes at 100000 bytes/s give 14 ms; a sendNext result of 0 gives no spacing.
    const std::int64_t spacing =
        saturatingNs(static_cast<double>(length) / static_cast<double>(in.rateLimit) * static_cast<double>(nsPerSecond));
    // While packets remain, the schedule advances from its own last value, so the average rate
    // holds despite early sends. Once the queue is empty it restarts from the current time, so
    // idle time builds up no credit for a burst.
    if (queue.size() > 0) {
        nextSendTime += spacing;
    } else {
        nextSendTime = timing.nowNs() + spacing;
    }
    lastSpacing = spacing;
    return true;
}

}  // namespace kestrava::net

/*
 * Pairs once-per-second pulses placed in the encoder's input sample stream with the NMEA second
 * stamps of the GpsNmeaTimeReader it owns. process() runs once per block: it places a first pulse
 * from the latest stamp's smoothed arrival, then at each pulse checks the received second against
 * the expected one, resets on a jump or on a gap beyond one second, and emits the expected second
 * with the pulse's sample offset in the block. A pulse whose stamp has not arrived waits in a ring
 * of four and is matched on later pulses. The offsets between a stamp's arrival (less the delay)
 * and its pulse's sample time feed eight exponential means, whose average steers the pulse
 * spacing.
 */
#include "gps/GpsTimeSync.h"

#include "gps/SerialNmeaSource.h"
#include "logging/EngineSettings.h"
#include "logging/InstanceLog.h"
#include "logging/KestravaStatus.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>


namespace kestrava::gps {

namespace {

constexpr std::int32_t daySeconds = 86400;

// Distance around midnight: a = 86399, b = 1 gives min(86398, 2) = 2.
std::int32_t dayDistance(std::int32_t a, std::int32_t b) {
    const std::int32_t d = std::abs(a - b);
    return std::min(d, daySeconds - d);
}

// Into 0..86399, also from below: -1 gives (-1 + 86400) % 86400 = 86399, and 86400 gives 0.
std::int32_t wrapSecond(std::int64_t s) {
    return static_cast<std::int32_t>(((s % daySeconds) + daySeconds) % daySeconds);
}

}  // namespace

// Gains double from 0.001 to 0.128 over the eight means (0.001 * 2^i), so short and long averages
// of the same offsets are kept side by side.
std::array<ExponentialMean, GpsTimeSync::offsetMeanCount> GpsTimeSync::makeOffsetMeans() {
    // Placeholders only; the loop replaces each one.
    std::array<ExponentialMean, offsetMeanCount> means{
        ExponentialMean{0, 0}, ExponentialMean{0, 0}, ExponentialMean{0, 0}, ExponentialMean{0, 0},
        ExponentialMean{0, 0}, ExponentialMean{0, 0}, ExponentialMean{0, 0}, ExponentialMean{0, 0}};
    for (int i = 0; i < offsetMeanCount; ++i) {
        const double gain = 0.001 * std::ldexp(1.0, i);
        means[static_cast<std::size_t>(i)] = ExponentialMean{1.0 - gain, gain};
        means[static_cast<std::size_t>(i)].restart(0.0, 0.0, 6);
    }
    return means;
}

// The reader shares this object's log, settings and clock, and takes over the byte source.
GpsTimeSync::GpsTimeSync(kestrava::logging::InstanceLog& log, const kestrava::logging::EngineSettings& settings_,
                         GpsClock& clock, std::unique_ptr<NmeaByteSource> source,
                         bool threadedReader)
    : instanceLog(log),
      settings(settings_),
      clock(clock),
      nmeaReader(std::make_unique<GpsNmeaTimeReader>(log, settings_, clock, std::move(source), threadedReader)),
      offsetMeans(makeOffsetMeans()) {}

// The reader runs on its own thread here (threadedReader keeps its default).
GpsTimeSync::GpsTimeSync(kestrava::logging::InstanceLog& log, const kestrava::logging::EngineSettings& settings_)
    : GpsTimeSync(log, settings_, realGpsClock(), std::make_unique<SerialNmeaSource>()) {}

// The reader's thread is stopped before any member goes away.
GpsTimeSync::~GpsTimeSync() { nmeaReader->stop(); }

// Does not stop the reader or clear isStarted; resync makes the next block with its inputs place a
// first pulse afresh.
void GpsTimeSync::reset() {
    resync = true;
    pulseInterval = 0.0;
    samplesSincePulse = 0.0;
    locked = false;
    expectedSecond = 0;
    haveLastSeen = false;
    lastSeenSecond = 0;
    for (auto& m : offsetMeans) m.restart(0.0, 0.0, 6);
    pendingIndex = 0;
    for (auto& p : pending) p.waiting = false;
    matchCount = 0;
    refineWeight = 1.0;
    lastFarSecond = -1;
    nmeaReader->resetFilters();
}

void GpsTimeSync::start() {
    if (isStarted) return;
    reset();
    isStarted = true;
    nmeaReader->resetFilters();
    nmeaReader->start(settings.demodulatorPriority.load(), settings.affinityMask.load());
}

void GpsTimeSync::stop() {
    nmeaReader->stop();
    isStarted = false;
}

// A mean still warming up counts as zero but still divides: four ready means at 0.002 and four
// warming give 0.125 * 0.008 = 0.001.
double GpsTimeSync::meanOffset() const {
    double sum = 0.0;
    for (const auto& m : offsetMeans) sum += m.warmUp > 0 ? 0.0 : m.mean();
    return 0.125 * sum;
}

bool GpsTimeSync::addPulseOffset(double offset) {
    // Written negated so that NaN is rejected too.
    if (!(offset <= 10.0 && offset >= -10.0)) {
        instanceLog.logger.log(1, kestrava::logging::Warning, "Large pulse offset: {}, ignoring pulse", offset);
        return false;
    }
    for (auto& m : offsetMeans) m.add(offset);
    return true;
}

// Every call counts a match, steering or not. The count before the increment must be 7 to 30 to
// refine. With weight 1, rate 48000, m = 1.0, offset 0.001 and pulseInterval 48000, the result is
// (48000 + 48048) / 2 = 48024; the next refinement weighs the target by 0.9.
void GpsTimeSync::refinePulseInterval(double sampleRate, double meanInterval, double offset, bool steer) {
    const std::int32_t c = matchCount++;
    if (!steer || c < 7 || c > 30) return;
    pulseInterval = (pulseInterval + refineWeight * (meanInterval + offset) * sampleRate) / (1.0 + refineWeight);
    refineWeight *= 0.9;
}

std::int32_t GpsTimeSync::secondAtPulse(std::int32_t latestSecond, double latestTime, double pulseTime, double delay,
                                        double meanInterval) {
    // Example: latestSecond 100, latestTime 50.0, pulseTime 51.2, delay 0.3, m 1.0 give floor(1.5
    // + 0.5) = 2, so second 102.
    const double k = std::floor((pulseTime + delay - latestTime) / meanInterval + 0.5);
    // A zero or NaN interval gives a non-finite k; the clamp then keeps the cast to int64 in
    // range.
    if (!std::isfinite(k)) return latestSecond;
    return wrapSecond(static_cast<std::int64_t>(latestSecond) + static_cast<std::int64_t>(std::clamp(k, -1e6, 1e6)));
}

void GpsTimeSync::placeFirstPulse(double end, std::uint32_t count, double rate, double m, double delay, double now) {
    // The next second, less the delay, from the latest stamp's smoothed arrival; a whole number of
    // mean intervals later when that falls before this block.
    const GpsNmeaTimeReader::LatestStamp latest = nmeaReader->latestStamp();
    // Seconds on the steady clock; the block is taken to end now.
    const double blockStart = now - count / rate;
    double target = latest.time + m - delay;
    // Example: now 10.0, 4800 samples at 48000 (start 9.9), latest.time 8.5, m 1.0, delay 0.2:
    // target 9.3 moves up by one interval to 10.3.
    if (target < blockStart) target += std::ceil((blockStart - target) / m) * m;
    // pulseInterval counts samples from the last pulse; here 10.3 gives end + 14400, in a later
    // block. A target before this block is clamped to its first sample.
    pulseInterval = std::max(end - (now - target) * rate, end - count);
}

// Runs once per block on the encoder thread; true only after more than 32 matches.
bool GpsTimeSync::process(std::uint32_t count, double rate, float& offsetOut, std::int32_t& stampOut) {
    const double now = static_cast<double>(clock.steadyNs()) / 1e9;
    const double m = nmeaReader->meanInterval();
    // Nothing to place a pulse on: no rate, no mean interval yet, no stamp yet, or an empty block.
    // samplesSincePulse does not advance.
    if (!(rate > 0.0) || !(m > 0.0) || nmeaReader->latestSecond() < 0 || count == 0) {
        syncStatus.nmeaTimestamps = 0;
        syncStatus.lockState = SyncNone;
        publish();
        return false;
    }
    // Truncated to whole milliseconds: 0.0457 s becomes 0.045 s.
    const double delay = static_cast<double>(static_cast<std::int64_t>(settings.gpsUsbDelay.load() * 1000.0f)) / 1000.0;
    const double end = samplesSincePulse + count;
    const double blockStart = end - count;
    if (resync) {
        resync = false;
        placeFirstPulse(end, count, rate, m, delay, now);
    }
    // No pulse in this block: only the samples are counted.
    if (pulseInterval > end) {
        samplesSincePulse = end;
        return false;
    }
    // Checked only in a block that holds a pulse; a jump starts everything over, first pulse
    // included.
    if (nmeaReader->takeJumpFlag()) {
        reset();
        syncStatus.nmeaTimestamps = 0;
        syncStatus.lockState = SyncNone;
        publish();
        return false;
    }
    samplesSincePulse = end;
    const std::int32_t s = nmeaReader->latestSecond();
    // The latest received second, which can differ from the one stamped below.
    syncStatus.stampedSecond = static_cast<std::uint32_t>(s);
    // The time of the pulse's own sample: the block ends now.
    auto pulseTime = [&] {
        // Example: end 48000, pulse at sample 47000, rate 48000: the pulse was 1/48 s before now.
        const double at = std::clamp(pulseInterval, blockStart, end);
        return now - (end - at) / rate;
    };

    bool firstLock = !locked;
    if (locked) {
        const std::int32_t e = expectedSecond;
        const std::int32_t d = dayDistance(s, e);
        if (d > 60) {
            // A far second already reported returns at once, with no log and no further reset.
            if (s == lastFarSecond) return false;
            instanceLog.logger.log(1, kestrava::logging::Error,
                              "GPS pulse: expected {}, received {}, offset more than 60 seconds - switching off until "
                              "good pulses arrive again",
                              e, s);
            reset();
            lastFarSecond = s;
            return false;
        }
        // A gap beyond one second is let through only when the received second has not moved since
        // the last pulse.
        if (d > 1 && !(haveLastSeen && s == lastSeenSecond)) {
            instanceLog.logger.log(1, kestrava::logging::Error, "GPS pulses out of sync, expected {}, received {}", e, s);
            reset();
            return false;
        }
    }

    if (firstLock) {
        syncStatus.lockState = SyncNone;
        syncStatus.nmeaTimestamps = 1;
        // The second whose stamp, less the delay, arrives nearest to this pulse.
        const GpsNmeaTimeReader::LatestStamp latest = nmeaReader->latestStamp();
        // The offset means restart below, so steering starts anew from this lock.
        expectedSecond = secondAtPulse(latest.second, latest.time, pulseTime(), delay, m);
        locked = true;
        for (auto& p : pending) p.waiting = false;
        for (auto& mean : offsetMeans) mean.restart(0.0, 0.0, 5);
    } else {
        syncStatus.nmeaTimestamps = 1;
        // Below 20 matches acquiring, below 32 converging, from 32 on locked.
        syncStatus.lockState = matchCount < 20 ? SyncAcquiring : matchCount < 32 ? SyncConverging : SyncLocked;
    }

    // Stamps of earlier pulses that arrived since.
    haveLastSeen = true;
    lastSeenSecond = s;
    for (int j = 0; j < 4; ++j) {
        // Oldest first: the entry after the newest, around the ring of four.
        PendingPulse& entry = pending[static_cast<std::size_t>((pendingIndex + 1 + j) & 3)];
        StampRecord stamp;
        if (entry.waiting && nmeaReader->takeStamp(entry.second, stamp)) {
            const double offset = stamp.time - entry.emittedAt - delay;
            refinePulseInterval(rate, m, offset, addPulseOffset(offset));
            instanceLog.logger.log(1, kestrava::logging::Debug, "Already sent but seen now {} {}", offset, entry.second);
            entry.waiting = false;
        }
    }

    // Place this pulse, within the block, and the next one.
    const double at = std::clamp(pulseInterval, blockStart, end);
    offsetOut = static_cast<float>(at - blockStart);
    // The next pulse is counted from this one's sample.
    samplesSincePulse = end - at;
    const double emittedAt = now - (end - at) / rate;
    const double mean = meanOffset();
    syncStatus.encoderOffset = static_cast<float>(mean);
    // Between 8 and 31 matches refinePulseInterval sets the spacing; otherwise it follows the mean
    // interval, steered by 0.0025 of the mean offset, at most correctionLimit seconds per pulse.
    // Example: rate 48000, mean offset 0.004 gives 0.48 samples, under the limit of about 2.53.
    if (matchCount < 8 || matchCount >= 32) {
        const double limit = rate * correctionLimit;
        pulseInterval = rate * m + std::clamp(0.0025 * rate * mean, -limit, limit);
    }
    syncStatus.stamperSampleRate = static_cast<float>(rate);

    StampRecord stamp;
    // A stamp already here is matched now; otherwise the pulse waits in the ring and overwrites
    // its oldest entry.
    if (nmeaReader->takeStamp(expectedSecond, stamp)) {
        const double offset = stamp.time - delay - emittedAt;
        refinePulseInterval(rate, m, offset, addPulseOffset(offset));
        instanceLog.logger.log(1, kestrava::logging::Debug, "Sending out stamp that's already received through NMEA {} {}",
                          offset, stamp.second);
    } else {
        pendingIndex = (pendingIndex + 1) & 3;
        pending[static_cast<std::size_t>(pendingIndex)] = PendingPulse{expectedSecond, emittedAt, true};
        instanceLog.logger.log(1, kestrava::logging::Debug, "Sending out stamp that's not yet arrived {}, next expected {}",
                          expectedSecond, wrapSecond(expectedSecond + 1));
    }
    stampOut = expectedSecond;
    // Across midnight 86399 is followed by 0.
    expectedSecond = wrapSecond(expectedSecond + 1);
    instanceLog.logger.log(1, kestrava::logging::Debug, "Stamped code {}, latest received {}", stampOut,
                      nmeaReader->latestSecond());
    publish();
    return matchCount > 32;
}

void GpsTimeSync::publish() {
    const std::int32_t latest = nmeaReader->latestSecond();
    // A second received earlier stays shown while the reader has none.
    if (latest >= 0) syncStatus.receivedSecond = static_cast<std::uint32_t>(latest);
    // The instance's status object when there is one, else the log's own GPS status.
    if (auto status = instanceLog.getStatus()) {
        status->storeTiming(syncStatus);
    } else {
        instanceLog.storeGpsStatus(syncStatus);
    }
}

}  // namespace kestrava::gps

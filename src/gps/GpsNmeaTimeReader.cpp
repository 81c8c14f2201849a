/*
 * Turns the once-a-second NMEA bursts from a serial byte source, or the system clock, into
 * time-of-day stamps paired with a smoothed arrival time. start() runs run() on its own thread,
 * which opens the device and loops pass(). Each read goes to the framer with one steady timestamp,
 * and the first sentence of a burst that parses is handed to accept(). Under the mutex, accept()
 * and checkClockOffset() update the interval filters and a four-slot ring that takeStamp() and
 * latestStamp() read. Each pass re-reads the settings and reopens on any change.
 */
#include "gps/GpsNmeaTimeReader.h"

#include "gps/NmeaSentence.h"
#include "logging/EngineSettings.h"
#include "logging/InstanceLog.h"
#include "platform/SystemError.h"
#include "platform/ThreadSetup.h"

#include <cmath>

using kestrava::logging::StatusError;

using kestrava::logging::EngineSettings;

using kestrava::platform::ThreadOptions;
using kestrava::platform::startThread;
using kestrava::platform::systemErrorText;

namespace kestrava::gps {

namespace {

constexpr std::int32_t secondsPerDay = 86400;
constexpr std::int64_t nsPerSecond = 1'000'000'000;
constexpr std::int64_t retryDelayNs = nsPerSecond;
constexpr int idleSleepMs = 250;

double seconds(std::int64_t ns) { return static_cast<double>(ns) / 1e9; }

}  // namespace

// A negative selection uses the given name as it stands; selection 1 maps to /dev/ttyS0 and 3 to
// /dev/ttyS2.
std::string nmeaDevicePath(std::int32_t selection, const std::string& name) {
    if (selection < 0) return name;
    if (selection == 0) return "COM0";  // no such port: the open fails and says so
    return "/dev/ttyS" + std::to_string(selection - 1);
}

GpsNmeaTimeReader::GpsNmeaTimeReader(kestrava::logging::InstanceLog& log,
                                     const kestrava::logging::EngineSettings& settings_, GpsClock& clock,
                                     std::unique_ptr<NmeaByteSource> source, bool threaded)
    : instanceLog(log), settings(settings_), clock(clock), source(std::move(source)), threaded(threaded) {
    resetFilters();
}

GpsNmeaTimeReader::~GpsNmeaTimeReader() {
    // stop() closes the device only when the reader was running, so it is closed again here.
    stop();
    closeDevice();
}

void GpsNmeaTimeReader::start(int priority, std::uint64_t affinityMask) {
    // While the reader is running, a second start returns here.
    if (running.exchange(true)) return;
    if (thread.joinable()) thread.join();
    // With threaded false, the reader is only marked running and no thread is started.
    if (!threaded) return;
    ThreadOptions options;
    options.name = "GPS reader";
    options.priority = priority;
    options.affinityMask = affinityMask & 0xFFFFFFFFu;
    thread = startThread(options, [this] { run(); });
}

void GpsNmeaTimeReader::stop() {
    if (!running.exchange(false)) return;
    if (thread.joinable()) thread.join();
    closeDevice();
}

void GpsNmeaTimeReader::run() {
    // Clears the framer and stamp memory left by an earlier run, so its bursts and seconds do not
    // suppress the first ones of this run.
    framer.clear();
    publishedBurst = 0;
    haveSystemStamp = false;
    openDevice();
    while (running.load()) pass();
}

void GpsNmeaTimeReader::openDevice() {
    closeDevice();
    resetFilters();
    reportOpenFailure = true;
    tryOpen();
}

void GpsNmeaTimeReader::tryOpen() {
    const auto& engine = settings;
    // These snapshots are what settingsChanged() compares against.
    selection = engine.gpsDevice.load();
    baudRate = engine.gpsBaudRate.load();
    clockOffset = engine.gpsClockOffset.load();
    nameInForce.clear();
    if (selection == selectSystemClock) {
        currentMode = GpsReaderMode::SystemClock;
        return;
    }
    currentMode = GpsReaderMode::NmeaDevice;
    nameInForce = nmeaDevicePath(selection, engine.getText(EngineSettings::TextNmeaDevice));
    if (!source) return;
    const NmeaByteSource::OpenResult r = source->open(nameInForce, baudRate);
    if (r.error != 0) {
        if (reportOpenFailure) {
            const std::string text = systemErrorText(r.error);
            instanceLog.logger.log(1, kestrava::logging::Error, "Failed to open NMEA device {}: error #{} ({})", nameInForce,
                              r.error, text);
            instanceLog.statusMessages.postTimedStatusMessage(StatusError, 0, "Failed to open NMEA device {}: error #{} ({})",
                                                         nameInForce, r.error, text);
            reportOpenFailure = false;
        }
        // pass() retries once this time is reached; because reportOpenFailure is now false,
        // repeated failures are not posted again.
        retryAtNs = clock.steadyNs() + retryDelayNs;
        return;
    }
    if (r.lineSettingsFailed) instanceLog.logger.log(1, kestrava::logging::Error, "Failed to set comm timeouts");
    if (r.refusedBaudRate != 0) {
        const std::string inForce =
            r.baudRateInForce != 0 ? "; it runs at " + std::to_string(r.baudRateInForce) + " baud" : std::string();
        instanceLog.logger.log(1, kestrava::logging::Error, "NMEA device {} refused the baud rate {}{}", nameInForce,
                          r.refusedBaudRate, inForce);
        instanceLog.statusMessages.postTimedStatusMessage(StatusError, 0, "NMEA device {} refused the baud rate {}{}",
                                                     nameInForce, r.refusedBaudRate, inForce);
    }
    instanceLog.logger.log(1, kestrava::logging::Info, "Successfully opened NMEA device {}", nameInForce);
}

void GpsNmeaTimeReader::closeDevice() {
    if (source) source->close();
}

bool GpsNmeaTimeReader::settingsChanged() const {
    const auto& engine = settings;
    const std::int32_t s = engine.gpsDevice.load();
    if (s != selection || engine.gpsBaudRate.load() != baudRate) return true;
    const float offset = engine.gpsClockOffset.load();
    if (!(offset == clockOffset)) return true;  // a NaN on either side counts as a change
    // The device name matters only for a named selection; numbered ports depend on the number
    // alone.
    if (s == selectNamedDevice) {
        return nmeaDevicePath(s, engine.getText(EngineSettings::TextNmeaDevice)) != nameInForce;
    }
    return false;
}

void GpsNmeaTimeReader::pass() {
    if (currentMode == GpsReaderMode::SystemClock) {
        systemClockStep();
        clock.sleepMs(1);
    } else if (currentMode == GpsReaderMode::NmeaDevice && source && source->isOpen()) {
        std::uint8_t buffer[64];
        // Reads at most 64 bytes; a timeout is not an error, and the pass goes on to check the
        // settings.
        const NmeaByteSource::ReadResult r = source->read(buffer, sizeof buffer);
        const std::int64_t now = clock.steadyNs();  // stands for every byte of this read
        if (r.status == NmeaByteSource::ReadResult::Data) {
            readFailureReported = false;
            feed(buffer, r.count, now);
        } else if (r.status != NmeaByteSource::ReadResult::Timeout) {
            readFailed(r);
        }
    } else {
        clock.sleepMs(idleSleepMs);
        // In device mode with nothing open, the open is retried no sooner than retryAtNs.
        if (currentMode == GpsReaderMode::NmeaDevice && clock.steadyNs() >= retryAtNs) tryOpen();
    }
    // Checked on every pass in every mode; a change closes the device, resets the filters and
    // reopens.
    if (settingsChanged()) openDevice();
}

void GpsNmeaTimeReader::readFailed(const NmeaByteSource::ReadResult& r) {
    // Reported once until bytes flow again, so that a device that fails at every open does not
    // fill the log; the reopen waits a second for the same reason.
    if (!readFailureReported) {
        if (r.status == NmeaByteSource::ReadResult::EndOfFile) {
            instanceLog.logger.log(1, kestrava::logging::Error, "Unexpected EOF for NMEA device {}", nameInForce);
            instanceLog.statusMessages.postTimedStatusMessage(StatusError, 0, "Unexpected EOF for NMEA device {}",
                                                         nameInForce);
        } else {
            const std::string text = systemErrorText(r.error);
            instanceLog.logger.log(1, kestrava::logging::Error, "Error reading NMEA device {}: #{} ({})", nameInForce, r.error,
                              text);
            instanceLog.statusMessages.postTimedStatusMessage(StatusError, 0, "Error reading NMEA device {}: #{} ({})",
                                                         nameInForce, r.error, text);
        }
        readFailureReported = true;
    }
    // After a failure the device is closed and the filters start over, and the next open failure
    // is reported again.
    closeDevice();
    resetFilters();
    reportOpenFailure = true;
    retryAtNs = clock.steadyNs() + retryDelayNs;
}

void GpsNmeaTimeReader::feed(const std::uint8_t* data, std::size_t count, std::int64_t nowNs) {
    framer.feed(data, count, nowNs, [this](const NmeaFramer::Sentence& s) {
        // Sentences of a burst that is already stamped are dropped. A sentence that fails to parse
        // leaves the burst open for a later sentence.
        if (s.burst == publishedBurst) return;  // one stamp per burst
        const std::optional<NmeaTime> t = parseNmeaSentence(s.text);
        if (!t) return;
        publishedBurst = s.burst;
        accept(t->second, s.arrivalNs, false);
    });
}

bool GpsNmeaTimeReader::systemClockStep() {
    const std::int64_t now = clock.steadyNs();
    const std::int64_t utc = clock.utcSeconds();
    // The second of the UTC day, kept in 0..86399 even for negative times.
    const auto s = static_cast<std::int32_t>(((utc % secondsPerDay) + secondsPerDay) % secondsPerDay);
    // Re-anchors on the first step and on any change of second except a step back by exactly one:
    // with 100 last, 101 re-anchors and 99 is ignored.
    if (!haveSystemSecond || (s != lastSystemSecond && (lastSystemSecond - s + secondsPerDay) % secondsPerDay != 1)) {
        haveSystemSecond = true;
        lastSystemSecond = s;
        systemSecondChange = now;
    }
    // The stamp runs half a second plus the offset behind UTC. At s = 100 with offset 0, 0.4 s
    // after the change gives 99.9 and stamp 99, while 0.5 s gives 100.
    const double t = s - 0.5 + seconds(now - systemSecondChange) - static_cast<double>(clockOffset);
    if (!std::isfinite(t)) return false;
    const auto whole = static_cast<std::int64_t>(std::floor(t));
    const auto stamp = static_cast<std::int32_t>(((whole % secondsPerDay) + secondsPerDay) % secondsPerDay);
    if (haveSystemStamp && stamp == systemStamp) return false;
    haveSystemStamp = true;
    systemStamp = stamp;
    accept(stamp, now, true);
    return true;
}

void GpsNmeaTimeReader::accept(std::int32_t second, std::int64_t arrivalNs, bool fromSystemClock) {
    std::lock_guard lock(mutex);
    // Runs before the continuity check, so a jump found below sets reanchor only for the next
    // burst's smoothing.
    checkClockOffset(arrivalNs);
    if (havePreviousSecond && (second - previousSecond + secondsPerDay) % secondsPerDay != 1) {
        if (fromSystemClock) {
            instanceLog.logger.log(1, kestrava::logging::Warning, "Unexpected system lock timestamp received, previous {}, new {}",
                              previousSecond, second);
        } else {
            instanceLog.logger.log(1, kestrava::logging::Warning, "Unexpected GPS timestamp received, previous {}, new {}",
                              previousSecond, second);
        }
        jumped.store(true);
        reanchor = true;
    }
    havePreviousSecond = true;
    previousSecond = second;

    StampRecord& slot = ring[static_cast<std::size_t>(writeIndex)];
    slot.second = second;
    // smoothedTime keeps its earlier value when checkClockOffset returned before smoothing.
    slot.time = smoothedTime;
    slot.valid = true;
    writeIndex = (writeIndex + 1) & 3;
    latestRecord = LatestStamp{second, arrivalNs, smoothedTime};
    lastArrivalNs.store(arrivalNs, std::memory_order_release);
    // Stored last with release order, so a reader that acquires latest also sees the arrival time
    // stored before it.
    latest.store(second, std::memory_order_release);
}

void GpsNmeaTimeReader::checkClockOffset(std::int64_t arrivalNs) {
    const double dt = seconds(arrivalNs - previousArrival);
    if (!havePreviousArrival) {
        havePreviousArrival = true;  // the first burst has no interval
    } else if (dt > 0.5 && dt < 1.5) {
        intervalMean.add(dt);
        intervalMeanSlow.add(intervalMean.mean());
    } else if (!reanchor) {
        instanceLog.logger.log(1, kestrava::logging::Warning,
                          "System time offset detected, time difference is {} in NMEA time reader", dt);
    }
    previousArrival = arrivalNs;
    const double m = intervalMeanSlow.mean();
    publishedMean.store(m, std::memory_order_release);
    // Nothing is smoothed until the slow mean is positive.
    if (m <= 0.0) return;
    const double arrival = seconds(arrivalNs);
    // Anchored at the burst's own arrival, so the first smoothed time is that arrival.
    if (reanchor) {
        reanchor = false;
        predictedTime = arrival - m;
    }
    // Each prediction is the last one plus the mean interval. smoothedTime adds the mean deviation
    // so far, and then this burst's deviation joins that mean. With m = 1.0, predicted 10.0 and
    // arrival 11.02, p is 11.0 and 0.02 is added.
    const double p = predictedTime + m;
    smoothedTime = p + deviationMean.mean();
    deviationMean.add(arrival - p);
    predictedTime = p;
}

bool GpsNmeaTimeReader::takeStamp(std::int32_t second, StampRecord& out) {
    std::lock_guard lock(mutex);
    // Searches all four slots starting at readIndex. A match is consumed and the next search
    // starts from it. A second that was already taken or overwritten returns false.
    for (int k = 0; k < 4; ++k) {
        const int i = (readIndex + k) & 3;
        StampRecord& slot = ring[static_cast<std::size_t>(i)];
        if (slot.valid && slot.second == second) {
            out = slot;
            slot.valid = false;
            readIndex = i;
            return true;
        }
    }
    return false;
}

GpsNmeaTimeReader::LatestStamp GpsNmeaTimeReader::latestStamp() const {
    std::lock_guard lock(mutex);
    return latestRecord;
}

void GpsNmeaTimeReader::resetFilters() {
    std::lock_guard lock(mutex);
    // Setting reanchor ties the next smoothed time to an arrival and mutes the next interval
    // warning. Clearing havePreviousSecond keeps the next stamp from counting as a jump.
    reanchor = true;
    intervalMean.restart(1.0, 1.0, 5);
    intervalMeanSlow.restart(0.0, 0.0, 5);
    deviationMean.restart(1.0, 0.0, 10);
    havePreviousSecond = false;
    jumped.store(false);
    publishedMean.store(0.0, std::memory_order_release);
}

}  // namespace kestrava::gps

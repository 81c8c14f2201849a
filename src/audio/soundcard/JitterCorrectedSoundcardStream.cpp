/*
 * Adds per-direction rate and timing estimation to the sound-card stream callback. onAudio reads
 * the first-callback flag before deliver clears it, reports status bits, and stops when no time
 * info came; for each side with a buffer it hands updateSide references to that side's smoothers
 * and time fields. updateSide turns buffer intervals into rate samples, advances a free-running
 * expected time by each buffer's duration at the averaged rate, and averages how far real stamps
 * land from it.
 */
#include "audio/soundcard/JitterCorrectedSoundcardStream.h"


#include <algorithm>
#include <cmath>


namespace kestrava::audio::soundcard {

using kestrava::audio::ExponentialAverage;

namespace {

constexpr double rateTolerance = 0.0001;

// Rate samples in frames per second, averaged harmonically over about 1000 buffers; timing errors
// in seconds (either sign), averaged plainly over about 100.
ExponentialAverage rateSmoother() { return ExponentialAverage(true, 0.999, 0.001); }
ExponentialAverage errorSmoother() { return ExponentialAverage(false, 0.99, 0.01); }

}  // namespace

JitterCorrectedSoundcardStream::JitterCorrectedSoundcardStream(kestrava::logging::InstanceLog& log_,
                                                               const kestrava::logging::EngineSettings& settings_,
                                                               const kestrava::logging::InstanceValues& values_,
                                                               PortaudioWrapper& wrapper_, std::int32_t deviceIndex_,
                                                               const kestrava::platform::SteadyClock& clock_)
    : PortAudioSoundcardStream(log_, settings_, values_, wrapper_, deviceIndex_, clock_),
      outputErrorSmoother(errorSmoother()),
      inputErrorSmoother(errorSmoother()),
      outputRateSmoother(rateSmoother()),
      inputRateSmoother(rateSmoother()),
      reportLogger(&log_.logger) {}

JitterCorrectedSoundcardStream::~JitterCorrectedSoundcardStream() { stop(); }

bool JitterCorrectedSoundcardStream::updateSide(Side side, bool firstCallback, double frames, double stamp,
                                                double& rateOut) {
    const double nominal = static_cast<double>(sampleRate);
    double sample;
    if (firstCallback) {
        // The prediction starts one nominal buffer before the stamp, so adding frames/rate brings
        // it back near the stamp; the rate sample is the nominal rate.
        side.expected = stamp - frames / nominal;
        sample = nominal;
    } else {
        // The interval is floored at 1 µs so equal or reversed stamps cause no division by zero;
        // 512 frames 10.667 ms after the last buffer give 48,000.
        sample = frames / std::max(stamp - side.last, 0.000001);
    }
    // Empty buffers neither add a rate sample nor move the last stamp.
    if (frames > 0.0) {
        side.rate.add(sample);
        side.last = stamp;
    }
    const double rate = side.rate.value();
    rateOut = rate;
    // Written as a negated comparison so a NaN average also returns false.
    if (!(rate > 1.0)) return false;
    const double expected = frames / rate + side.expected;
    const double error = stamp - expected;
    // The corrected time uses the error average from before this buffer, so the current stamp's
    // jitter does not enter its own correction.
    side.corrected = side.error.value() + expected;
    side.error.add(error);
    side.expected = expected;
    return true;
}

int JitterCorrectedSoundcardStream::onAudio(const float* input, float* output, std::uint32_t frameCount,
                                            const PaStreamCallbackTimeInfo* timeInfo,
                                            PaStreamCallbackFlags statusFlags) {
    const bool firstCallback = firstCallbackPending.load(std::memory_order_relaxed);
    deliver();
    reportStatusBits(statusFlags, timeInfo);
    if (timeInfo == nullptr) return paContinue;
    const double frames = static_cast<double>(frameCount);
    const double nominal = static_cast<double>(sampleRate);
    double rate = 0.0;
    if (output != nullptr &&
        updateSide({outputRateSmoother, outputErrorSmoother, lastOutputTime, expectedOutputTime, correctedOutputTime},
                   firstCallback, frames, timeInfo->outputBufferDacTime, rate)) {
        // Output deviation is only flagged, never logged, and only once the rate average carries
        // weight above 0.1.
        outputRateDeviates = std::fabs(rate - nominal) > rateTolerance && outputRateSmoother.weight > 0.1;
    }
    if (input != nullptr &&
        updateSide({inputRateSmoother, inputErrorSmoother, lastInputTime, expectedInputTime, correctedInputTime},
                   firstCallback, frames, timeInfo->inputBufferAdcTime, rate)) {
        // The tolerance is absolute: at a nominal 48,000 Hz, a measured 48,000.5 Hz counts as
        // deviating.
        if (std::fabs(rate - nominal) > rateTolerance) {
            if (!inputRateDeviates) {
                reportLogger->log(1, kestrava::logging::Critical,
                                         "Input sample rate deviates too much, measured rate is {}Hz instead of {}Hz",
                                         rate, sampleRate);
                inputRateDeviates = true;
            }
        } else if (inputRateDeviates) {
            reportLogger->log(1, kestrava::logging::Info, "Measured sample rate is now {}Hz, this is OK", rate);
            inputRateDeviates = false;
        }
    }
    return paContinue;
}

}  // namespace kestrava::audio::soundcard

/*
 * Measures the input rate on the audio callback thread. Frames are counted until a nominal
 * second's worth has arrived, and that window is then timed with the callback stamps. Accepted
 * windows feed the fast average and, through it, the slow one, and both results are published as
 * atomics for the encode step. A reseed asked for from another thread is carried out at the start
 * of the next callback.
 */
#include "audio/InputRateMeter.h"

namespace kestrava::audio {

InputRateMeter::InputRateMeter(std::uint32_t sampleRate_, std::int64_t startNs)
    : sampleRate(sampleRate_), windowStart(startNs) {
    // Publishing at construction lets fastRate() report the seeded nominal value before the first
    // window closes.
    reseed();
}

void InputRateMeter::reseed() {
    average.seedRate(static_cast<double>(sampleRate));
    averageSlow.clear();
    publish();
}

void InputRateMeter::publish() {
    published.store(average.value(), std::memory_order_relaxed);
    publishedSlow.store(averageSlow.value(), std::memory_order_relaxed);
}

void InputRateMeter::requestReseed() { reseedRequested.store(true, std::memory_order_release); }

void InputRateMeter::addFrames(std::uint32_t frames, std::int64_t callbackNs, kestrava::logging::Logger& logger) {
    // The reseed runs here, on the callback thread, because that thread is the only one that
    // touches the averages.
    if (reseedRequested.exchange(false, std::memory_order_acquire)) reseed();
    if (sampleRate == 0) return;
    windowFrames += frames;
    // For example, at 48000 Hz with callbacks of 480 frames, the window closes on the 100th
    // callback. If that callback comes 1.002 s after the window started, the fast average takes
    // 48000 / 1.002 = 47904.19.
    if (windowFrames < sampleRate) return;
    const double seconds = static_cast<double>(callbackNs - windowStart) * 1e-9;
    // A window outside 0.5 s to 1.5 s is treated as a clock jump: it is logged and does not touch
    // the averages.
    if (seconds < 0.5 || seconds > 1.5) {
        logger.log(1, kestrava::logging::Warning,
                   "System time offset detected, time difference is {} in sample rate measurement", seconds);
    } else {
        average.add(windowFrames / seconds);
        averageSlow.add(average.value());
        publish();
    }
    // The next window starts at this stamp whether or not the last one was accepted.
    windowStart = callbackNs;
    windowFrames = 0.0;
}

}  // namespace kestrava::audio

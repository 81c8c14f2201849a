/*
 * Drives one fake stream from its own worker thread: start raises the running flag and spawns the
 * worker when none exists, stop lowers it and joins, and run delivers blocks stamped with audio
 * time and elapsed clock time until the flag drops or the callback asks to end.
 */
#include "audio/soundcard/FakeSoundcardStream.h"

#include "logging/Logger.h"

#include <algorithm>

namespace kestrava::audio::soundcard {

FakeSoundcardStream::FakeSoundcardStream(kestrava::logging::Logger* logger_, double sampleRate_,
                                         PaStreamCallback* callback_, void* userData_, CompositeSignal signal_,
                                         const kestrava::platform::SteadyClock& clock_)
    : logger(logger_), sampleRate(sampleRate_), callback(callback_), userData(userData_), signal(std::move(signal_)),
      clock(clock_) {}

FakeSoundcardStream::~FakeSoundcardStream() { stop(); }

void FakeSoundcardStream::start() {
    running.store(true);
    if (worker) return;
    worker = std::make_unique<std::thread>([this] { run(); });
}

bool FakeSoundcardStream::stop() {
    // The exchange clears the flag and yields its old value in one step; the worker notices after
    // its current block, and the join waits for that block and its sleep.
    const bool wasRunning = running.exchange(false);
    if (worker) {
        worker->join();
        worker.reset();
    }
    return wasRunning;
}

void FakeSoundcardStream::run() {
    if (logger != nullptr) {
        logger->log(1, kestrava::logging::Info, "Running fake soundcard - you won't hear any audio.");
        logger->log(1, kestrava::logging::Warning, "THIS IS FOR DEBUGGING PURPOSES ONLY.");
    }
    // Zeroed once: without a signal every block is silence.
    float block[blockFrames] = {};
    const std::int64_t startNs = clock.nowNs();
    std::uint64_t delivered = 0;
    while (running.load()) {
        if (signal) signal(block, blockFrames);
        // The ADC time counts delivered audio, not the clock: at 48,000 Hz the third block, after
        // 2048 frames, carries 0.04267 s.
        const double audioSeconds = static_cast<double>(delivered) / sampleRate;
        PaStreamCallbackTimeInfo time{};
        time.inputBufferAdcTime = audioSeconds;
        time.currentTime = static_cast<double>(clock.nowNs() - startNs) / 1e9;
        const int result = callback != nullptr ? callback(block, nullptr, blockFrames, &time, 0, userData) : paContinue;
        delivered += blockFrames;
        if (result != paContinue) {
            // The stream completes on its own, as a library stream does; it reports itself finished.
            running.store(false);
            if (finishedCallback != nullptr) finishedCallback(userData);
            return;
        }
        // After 1024 frames at 48,000 Hz (21.33 ms) with 5 ms gone, this sleeps 16.33 ms; when
        // behind, the next block follows at once.
        const double ahead = static_cast<double>(delivered) / sampleRate - static_cast<double>(clock.nowNs() - startNs) / 1e9;
        if (ahead > 0.0) clock.sleepNs(static_cast<std::int64_t>(ahead * 1e9));
    }
}

}  // namespace kestrava::audio::soundcard

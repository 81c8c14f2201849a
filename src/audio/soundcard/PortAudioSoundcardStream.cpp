/*
 * Keeps one library stream alive from a worker thread of its own. Each pass of the worker either
 * opens the device, counting up to four attempts in a series, or, once a series is used up,
 * reinitialises the library or asks the controller to stop. It then sleeps on the wake-up
 * semaphore and runs the watchdog. The library's callback thread enters through paCallback and
 * paFinishedCallback and touches only atomics. Other threads talk to the worker only through
 * atomics: reopenRequested, openAttempts, deviceIndex and running. start, requestDevice and stop
 * set those atomics and release the semaphore so that the worker acts at once rather than after
 * its pause.
 */
#include "audio/soundcard/PortAudioSoundcardStream.h"

#include "audio/soundcard/PortaudioWrapper.h"
#include "platform/ThreadSetup.h"

#include <algorithm>
#include <system_error>
#include <utility>

using kestrava::logging::StatusError;
using kestrava::logging::StatusInfo;
using kestrava::logging::StatusNotice;
using kestrava::logging::StatusWarning;


namespace kestrava::audio::soundcard {

using namespace kestrava::logging;

namespace {

// Consecutive opens tried before run gives up on the series. With 4, the fifth pass after the
// first failure goes to reinitialisation or exit.
constexpr std::int32_t attemptsPerSeries = 4;
// Buffer size asked for when either side uses the ALSA host API; other host APIs let the library
// choose.
constexpr unsigned long alsaFramesPerBuffer = 4096;

}  // namespace

PortAudioSoundcardStream::PortAudioSoundcardStream(kestrava::logging::InstanceLog& log_,
                                                   const kestrava::logging::EngineSettings& settings_,
                                                   const kestrava::logging::InstanceValues& values_, PortaudioWrapper& wrapper_,
                                                   std::int32_t deviceIndex_, const kestrava::platform::SteadyClock& clock_)
    : AudioCallbackProvider(clock_, 1, static_cast<std::uint32_t>(values_.sampleRate)),
      instanceLog(log_),
      settings(settings_),
      values(values_),
      wrapper(wrapper_),
      deviceIndex(deviceIndex_) {}

PortAudioSoundcardStream::~PortAudioSoundcardStream() {
    // The condition makes a destructor that follows an explicit stop() do nothing more.
    if (active || worker) stop();
}

void PortAudioSoundcardStream::start() {
    // A restart first ends the old worker, so two workers never share the stream fields.
    if (active || worker) stop();
    openAttempts.store(0);
    // Set before the thread exists, so that run's first check sees true and enters the loop.
    running.store(true);
    active = true;
    kestrava::platform::ThreadOptions options;
    options.name = "Soundcard";
    options.priority = settings.threadPriority.load();
    options.affinityMask = settings.affinityMask.load();
    worker = std::make_unique<std::thread>(kestrava::platform::startThread(std::move(options), [this] { run(); }));
}

void PortAudioSoundcardStream::stop() {
    active = false;
    running.store(false);
    // Wakes a worker that is paused in waitAndClear, so it sees running false and leaves at once
    // instead of after the full pause.
    wakeup.release(1);
    if (!worker) return;
    try {
        worker->join();
    } catch (const std::system_error& e) {
        logWarning(instanceLog.logger, 1, "Failed to join thread: {}", e.what());
        if (worker->joinable()) worker->detach();
    }
    worker.reset();
}

void PortAudioSoundcardStream::requestDevice(std::int32_t index) {
    // The index is stored before reopenRequested, so a worker that sees the request reads the new
    // index. The stale flag makes prepareDevice take a new key, and makes reinitializeLibrary stop
    // searching for the old device.
    deviceIndex.store(index);
    deviceKeyStale.store(true);
    // The new device gets a fresh series of four attempts, even when the old one had used some up.
    openAttempts.store(0);
    reopenRequested.store(true);
    wakeup.release(1);
}

void PortAudioSoundcardStream::run() {
    if (running.load()) {
        // Drops releases left by earlier stop or requestDevice calls, so that they do not cut the
        // first pause short.
        wakeup.clearCount();
        while (true) {
            if (reopenRequested.load() && openAttempts.load() < attemptsPerSeries) {
                // Closes the stream first, so that an old stream is released before each new open,
                // including one that opened but failed to start.
                closeStream();
                // Attempts are numbered from 1: the first failure logs attempt #1, and the fourth
                // leaves openAttempts at 4, which sends the next pass to the branch below.
                const std::int32_t attempt = openAttempts.fetch_add(1) + 1;
                // Cleared before the open, not after it: a device change or a finished report
                // that arrives while the device opens asks for one more open and is not lost.
                reopenRequested.store(false);
                if (!openStream()) {
                    // Set again on failure, so the next pass tries once more while attempts
                    // remain.
                    reopenRequested.store(true);
                    instanceLog.logger.log(1, Warning, "Failed to open soundcard - attempt #{}", attempt);
                }
            } else if (reopenRequested.load()) {
                const std::int32_t attempts = openAttempts.load();
                instanceLog.statusMessages.postTimedStatusMessage(StatusWarning, 0,
                                                             "Failed to open soundcard after {} attempts", attempts);
                instanceLog.logger.log(1, Critical, "Failed to open soundcard after {} attempts", attempts);
                // In the exit mode the controller is asked to stop, and the loop ends so the
                // cleanup below closes the stream.
                if (exitOnOpenFailure.load()) {
                    instanceLog.logger.log(1, Critical, "Exiting Kestrava because soundcard failed to open...");
                    if (stopRequester) stopRequester();
                    running.store(false);
                    break;
                }
                // Otherwise the library is reset, and zeroing the count starts a new series of
                // four. reopenRequested stays true, so the next pass opens again.
                reinitializeLibrary();
                openAttempts.store(0);
            } else if (openAttempts.load() >= 1) {
                const std::int32_t attempts = openAttempts.load();
                if (attempts == 1) {
                    instanceLog.logger.log(1, Info, "Successfully opened sound card");
                } else {
                    instanceLog.logger.log(1, Info, "Successfully opened sound card in {} attempts", attempts);
                }
                openAttempts.store(0);
            }
            // Checked before the pause, so that a stop that arrived during the open ends the loop
            // without waiting.
            if (!running.load()) break;
            // Real time: this pause only paces the passes (open attempts are counted, not timed);
            // the watchdog's decisions read the stream's clock.
            wakeup.waitAndClear(values.streamWaitSeconds.load());
            // A stop during the pause ends the loop before the watchdog can ask for another open.
            if (!running.load()) break;
            watchdog();
            // Counted after the watchdog, so an observer that sees the count grow knows that a
            // full pass, watchdog included, has finished.
            passes.fetch_add(1);
        }
    }
    if (stream != nullptr) {
        // The stream is stopped before it is closed. A stream that opened but never started also
        // gets this call, and its failure is only logged.
        const PaError result = wrapper.stopStream(stream);
        if (result != paNoError) {
            instanceLog.logger.log(1, Warning, "Failed to stop portaudio stream: {}", wrapper.errorText(result));
        }
    }
    closeStream();
    // Covers the path where running was already false on entry, so workerRunning reports false
    // once cleanup is done.
    running.store(false);
    instanceLog.logger.log(1, Info, "Soundcard callback loop stopped");
    // One more count marks the end of the worker for anyone waiting on workerPasses.
    passes.fetch_add(1);
}

void PortAudioSoundcardStream::reinitializeLibrary() {
    instanceLog.statusMessages.postStatusText(StatusInfo, "Attempting to re-initialize soundcards");
    instanceLog.logger.log(1, Info, "Attempting to re-initialize soundcards");
    // No stream of ours may stay open, or the library cannot really start afresh.
    closeStream();
    // Runs on the wrapper's thread and returns after the library has been initialised again.
    wrapper.reinitialize();
    // Device indexes may have moved: find the device again by its name and host API.
    if (deviceKey.empty() || deviceKeyStale.load()) return;
    std::int32_t expected = deviceIndex.load();
    const PaDeviceIndex found = wrapper.findDeviceByKey(deviceKey);
    // The compare-exchange replaces the index only if it still equals the value read above. A
    // requestDevice that stored a new index meanwhile makes it fail, and the request wins. For
    // example, a device that was #3 and is found at #5 becomes #5. A result below 0 (not found)
    // keeps the old index.
    if (found >= 0 && found != expected && deviceIndex.compare_exchange_strong(expected, found)) {
        instanceLog.logger.log(1, Info, "Sound card \"{}\" is now device #{}", deviceKey, found);
    }
}

void PortAudioSoundcardStream::watchdog() {
    // Only an open, started stream is watched: a device that cannot be opened is the open
    // attempts' business, not a data-flow outage.
    if (stream == nullptr || !streamStarted) return;
    const std::int64_t last = lastCallbackNs.load();
    // A callback stamped after the report ends the outage, so the next outage is reported again.
    if (outageReported && last > outageReportedNs) outageReported = false;
    const std::int64_t now = clock.nowNs();
    // Measured from the later of the last callback and the arming time. For example, with the
    // stream armed at 10 s, the last callback from an earlier stream at 4 s and now at 15 s, the
    // elapsed time is 5 s, not 11 s.
    const double elapsed = static_cast<double>(now - std::max(last, watchdogArmedNs)) / 1e9;
    // Only a time strictly above the limit counts. A time equal to the limit does not.
    if (!(elapsed > static_cast<double>(values.watchdogSeconds.load()))) return;
    // Reported once per outage. A reopen is still requested on every pass that times out, and each
    // reopen arms the watchdog again.
    if (!outageReported) {
        instanceLog.statusMessages.postTimedStatusMessage(
            StatusWarning, 0, "Audio callback watchdog timeout. No data flow detected for {} seconds.", elapsed);
        instanceLog.logger.log(1, Critical, "Audio callback watchdog timeout. No data flow detected for {} seconds.",
                          elapsed);
        outageReported = true;
        outageReportedNs = now;
    }
    reopenRequested.store(true);
}

DeviceSetup PortAudioSoundcardStream::prepareDevice(std::int32_t index) {
    DeviceSetup setup;
    setup.device = wrapper.getDeviceInfo(index);
    // A missing device or host API returns the setup with valid still false, and the caller gives
    // up this attempt.
    if (setup.device == nullptr) {
        instanceLog.statusMessages.postStatusText(StatusError, "Invalid sound device requested - device not found");
        instanceLog.logger.log(1, Error, "Invalid sound device requested - device not found");
        instanceLog.logger.log(1, Critical, "Invalid device index for {}: {}", direction == 1 ? "input" : "output", index);
        return setup;
    }
    setup.hostApi = wrapper.getHostApiInfo(setup.device->hostApi);
    if (setup.hostApi == nullptr) {
        instanceLog.statusMessages.postStatusText(StatusError, "Invalid sound device requested - unknown host API");
        instanceLog.logger.log(1, Error, "Invalid sound device requested - unknown host API");
        instanceLog.logger.log(1, Critical, "Invalid host api for device #{}", index);
        return setup;
    }
    double latency = suggestedLatency;
    // A latency of zero or less, or NaN, takes the device's default high latency. That is the
    // output latency when direction is 0 and the input latency otherwise, so both setups of a
    // direction-2 stream get the input value.
    if (!(latency > 0.0)) {
        latency = direction != 0 ? setup.device->defaultHighInputLatency : setup.device->defaultHighOutputLatency;
    }
    setup.parameters.device = index;
    setup.parameters.channelCount = channelCount;
    setup.parameters.sampleFormat = paFloat32;
    setup.parameters.suggestedLatency = latency;
    setup.parameters.hostApiSpecificStreamInfo = nullptr;
    // exchange both reads and clears the flag. The key is taken on the first prepare and after
    // each requestDevice. Otherwise it is kept, so reinitializeLibrary still looks for the
    // original device even if its index now names another.
    if (deviceKeyStale.exchange(false) || deviceKey.empty()) {
        deviceKey = PortaudioWrapper::deviceKey(*setup.device, *setup.hostApi);
    }
    setup.valid = true;
    return setup;
}

bool PortAudioSoundcardStream::openStream() {
    // Read once, so that input and output use the same index even if requestDevice changes it
    // during the open.
    const std::int32_t index = deviceIndex.load();
    DeviceSetup input;
    DeviceSetup output;
    if (direction == 1 || direction == 2) {
        input = prepareDevice(index);
        if (!input.valid) return false;
        instanceLog.logger.log(1, Info, "Opening input device #{} (\"{}\" @ {})", index, input.device->name,
                          input.hostApi->name);
    }
    if (direction == 0 || direction == 2) {
        output = prepareDevice(index);
        if (!output.valid) return false;
        instanceLog.logger.log(1, Info, "Opening output device #{} (\"{}\" @ {})", index, output.device->name,
                          output.hostApi->name);
    }
    const bool alsa = (input.valid && input.hostApi->type == paALSA) || (output.valid && output.hostApi->type == paALSA);
    // this goes in as userData, and paCallback and paFinishedCallback cast it back. The library
    // fills stream only on success.
    const PaError result = wrapper.openStream(&stream, input.valid ? &input.parameters : nullptr,
                                              output.valid ? &output.parameters : nullptr,
                                              static_cast<double>(sampleRate),
                                              alsa ? alsaFramesPerBuffer : paFramesPerBufferUnspecified, paNoFlag,
                                              &PortAudioSoundcardStream::paCallback, this);
    if (result != paNoError) {
        const char* text = wrapper.errorText(result);
        instanceLog.statusMessages.postTimedStatusMessage(StatusWarning, 0, "Failed to open soundcard stream: {}", text);
        instanceLog.logger.log(1, Critical, "Failed to open soundcard stream: {}", text);
        stream = nullptr;
        return false;
    }
    const PaError finished = wrapper.setStreamFinishedCallback(stream, &PortAudioSoundcardStream::paFinishedCallback);
    // Not fatal: the stream still starts, and without the finished report a stream that stops
    // delivering is still caught by the watchdog.
    if (finished != paNoError) {
        const char* setupText =
            "Failed to correctly setup soundcard connection, soundcard handling may not work as expected";
        instanceLog.statusMessages.postStatusText(StatusNotice, setupText);
        instanceLog.logger.log(1, Warning, std::string_view(setupText));
        instanceLog.logger.log(1, Warning, "Failed to register stream finished callback: {}", wrapper.errorText(finished));
    }
    firstCallbackPending.store(true);
    // The watchdog counts from the start of this stream, not from the last callback of the one before.
    watchdogArmedNs = clock.nowNs();
    const PaError started = wrapper.startStream(stream);
    // The stream stays open but not started, so the watchdog ignores it. The next attempt's
    // closeStream releases it.
    if (started != paNoError) {
        const char* text = wrapper.errorText(started);
        instanceLog.statusMessages.postTimedStatusMessage(StatusError, 0, "Failed to start soundcard stream: {}", text);
        instanceLog.logger.log(1, Error, "Failed to start soundcard stream: {}", text);
        return false;
    }
    // Only from here does the watchdog watch this stream.
    streamStarted = true;
    return true;
}

void PortAudioSoundcardStream::closeStream() {
    if (stream == nullptr) return;
    instanceLog.logger.log(1, Info, "Closing soundcard stream...");
    // The stream is forgotten whatever the result, and the wrapper likewise stops counting it as
    // open.
    const PaError result = wrapper.closeStream(stream);
    if (result != paNoError) {
        instanceLog.logger.log(1, Error, "Failed to close soundcard output stream: {}", wrapper.errorText(result));
    }
    stream = nullptr;
    streamStarted = false;
}

void PortAudioSoundcardStream::reportStatusBits(PaStreamCallbackFlags statusFlags,
                                                const PaStreamCallbackTimeInfo* timeInfo) {
    // Called for every block on the callback thread, so the common case of no flags returns at
    // once.
    if (statusFlags == 0) return;
    // Without time information the warnings carry 0.
    const double now = timeInfo != nullptr ? timeInfo->currentTime : 0.0;
    if (statusFlags & paInputOverflow) instanceLog.logger.log(1, Warning, "Soundcard input overflow detected @ {}", now);
    if (statusFlags & paInputUnderflow) instanceLog.logger.log(1, Warning, "Soundcard input underflow detected @ {}", now);
    if (statusFlags & paOutputOverflow) instanceLog.logger.log(1, Warning, "Soundcard output overflow detected @ {}", now);
    if (statusFlags & paOutputUnderflow) {
        instanceLog.logger.log(1, Warning, "Soundcard output underflow detected @ {}", now);
    }
    if (statusFlags & (paInputOverflow | paInputUnderflow | paOutputOverflow | paOutputUnderflow)) {
        // A plain flag, with no other data published together with it, so relaxed ordering is
        // enough.
        statusError.store(true, std::memory_order_relaxed);
    }
}

int PortAudioSoundcardStream::onAudio(const float*, float*, std::uint32_t, const PaStreamCallbackTimeInfo* timeInfo,
                                      PaStreamCallbackFlags statusFlags) {
    deliver();
    reportStatusBits(statusFlags, timeInfo);
    // Once running is false, paComplete asks the library to end the stream after this block, so no
    // further callbacks arrive while stop() waits.
    return running.load() ? paContinue : paComplete;
}

void PortAudioSoundcardStream::onStreamFinished() {
    instanceLog.logger.log(1, Warning, "Soundcard callback stopped");
    // Makes no library call, because this may run on the wrapper's thread, which would deadlock
    // waiting for itself. The reopen happens on the worker's next pass, after the current pause.
    reopenRequested.store(true);
}

int PortAudioSoundcardStream::paCallback(const void* input, void* output, unsigned long frameCount,
                                         const PaStreamCallbackTimeInfo* timeInfo,
                                         PaStreamCallbackFlags statusFlags, void* userData) {
    // userData is the this given to openStream. The frame count is narrowed to 32 bits.
    return static_cast<PortAudioSoundcardStream*>(userData)->onAudio(
        static_cast<const float*>(input), static_cast<float*>(output), static_cast<std::uint32_t>(frameCount),
        timeInfo, statusFlags);
}

void PortAudioSoundcardStream::paFinishedCallback(void* userData) {
    static_cast<PortAudioSoundcardStream*>(userData)->onStreamFinished();
}

}  // namespace kestrava::audio::soundcard

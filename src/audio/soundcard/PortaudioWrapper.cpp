/*
 * Runs every audio-library call on one dedicated thread. A caller takes callMutex, writes the
 * command and its arguments into the single shared CallBlock, releases requestSemaphore and blocks
 * on responseSemaphore. The library thread executes the command and writes the result into the
 * same block before releasing the caller. Calls are served only after start has created that
 * thread. That thread also owns the PortaudioInitializer. openStreams counts streams opened and
 * not yet closed, and decides how Reinitialize replaces the initializer.
 */
#include "audio/soundcard/PortaudioWrapper.h"

#include "audio/soundcard/PortAudioBackend.h"
#include "audio/soundcard/PortaudioInitializer.h"
#include "logging/EngineSettings.h"
#include "logging/InstanceLog.h"
#include "platform/ThreadSetup.h"

#include <utility>


namespace kestrava::audio::soundcard {

// Returns every field to its empty value. The thread uses it on shutdown and for an unknown
// command, so such a command reads back null and 0.
void PortaudioWrapper::CallBlock::clear() {
    command = None;
    index.store(0);
    streamOut = nullptr;
    inputParameters = nullptr;
    outputParameters = nullptr;
    sampleRate = 0.0;
    framesPerBuffer = 0;
    streamFlags = 0;
    streamCallback = nullptr;
    finishedCallback = nullptr;
    stream = nullptr;
    pointerResult = nullptr;
    intResult = 0;
}

PortaudioWrapper& PortaudioWrapper::instance() {
    // One wrapper for the whole process, with the real backend, built on first use.
    static PortaudioWrapper wrapper(std::make_unique<PortAudioBackend>());
    return wrapper;
}

PortaudioWrapper::PortaudioWrapper(std::unique_ptr<AudioBackend> backend_) : backend(std::move(backend_)) {}

PortaudioWrapper::~PortaudioWrapper() {
    // Cleared first, so that the thread leaves its loop at its next check instead of executing
    // another command.
    running.store(false);
    requestSemaphore.close();
    responseSemaphore.close();
    if (thread && thread->joinable()) thread->join();
    // After the join no library call runs, so ALSA messages are dropped from here on.
    PortAudioBackend::setAlsaLogger(nullptr);
}

bool PortaudioWrapper::replaceBackend(std::unique_ptr<AudioBackend> replacement) {
    // Refused once started, because the thread dereferences backend on every call.
    if (running.load() || thread) return false;
    backend = std::move(replacement);
    return true;
}

void PortaudioWrapper::start(kestrava::logging::InstanceLog* log, const kestrava::logging::EngineSettings* settings) {
    reportTo.store(log);
    // Updated even when already started, so that a second start only redirects where failures are
    // reported.
    PortAudioBackend::setAlsaLogger(log != nullptr ? &log->logger : nullptr);
    if (running.load() || thread) {
        if (log != nullptr) {
            log->logger.log(1, kestrava::logging::Critical, "Starting portaudiowrapper, but already started!");
        }
        return;
    }
    running.store(true);
    kestrava::platform::ThreadOptions options;
    options.name = "AudioLibrary";
    // Without settings the thread keeps the default priority and affinity.
    if (settings != nullptr) {
        options.priority = settings->threadPriority.load();
        options.affinityMask = settings->affinityMask.load();
    }
    thread = std::make_unique<std::thread>(kestrava::platform::startThread(std::move(options), [this] { run(); }));
}

void PortaudioWrapper::stopReporting() {
    // Later initialisation failures and ALSA messages are then not reported anywhere. Calls are
    // still served.
    reportTo.store(nullptr);
    PortAudioBackend::setAlsaLogger(nullptr);
}

// A default id when never started, so a caller can compare it with its own id to tell whether it
// is on the library thread.
std::thread::id PortaudioWrapper::threadId() const { return thread ? thread->get_id() : std::thread::id(); }

const char* PortaudioWrapper::errorText(PaError code) const { return backend->errorText(code); }

void PortaudioWrapper::run() {
    // The log may be absent (tools, tests): failures are then not reported, but the
    // thread serves calls all the same, so no caller waits for ever.
    auto initializer = std::make_unique<PortaudioInitializer>(*backend, reportTo);
    while (running.load()) {
        requestSemaphore.acquire(1);
        if (!running.load()) break;
        execute(initializer);
        // Reset before the release, so a stale command is never executed again.
        block.command = None;
        responseSemaphore.release(1);
    }
    block.clear();
    responseSemaphore.close();
    // The library is terminated last, after the loop has stopped serving calls.
    initializer.reset();
}

void PortaudioWrapper::execute(std::unique_ptr<PortaudioInitializer>& initializer) {
    CallBlock& b = block;
    switch (b.command) {
    case GetDeviceInfo: b.pointerResult = backend->getDeviceInfo(b.index.load()); break;
    case GetDeviceCount: b.intResult = backend->getDeviceCount(); break;
    case GetHostApiInfo: b.pointerResult = backend->getHostApiInfo(b.index.load()); break;
    case OpenStream:
        // The block's stream slot carries the userData pointer for this command.
        b.intResult = backend->openStream(b.streamOut, b.inputParameters, b.outputParameters, b.sampleRate,
                                          b.framesPerBuffer, b.streamFlags, b.streamCallback, b.stream);
        if (b.intResult == paNoError) ++openStreams;
        break;
    case SetStreamFinishedCallback: b.intResult = backend->setStreamFinishedCallback(b.stream, b.finishedCallback); break;
    case StartStream: b.intResult = backend->startStream(b.stream); break;
    case CloseStream:
        b.intResult = backend->closeStream(b.stream);
        // The caller forgets the stream whatever the result, so it no longer counts as open.
        if (openStreams > 0) --openStreams;
        break;
    case StopStream: b.intResult = backend->stopStream(b.stream); break;
    case GetDefaultInputDevice: b.intResult = backend->getDefaultInputDevice(); break;
    case GetDefaultOutputDevice: b.intResult = backend->getDefaultOutputDevice(); break;
    case IsFormatSupported: b.intResult = backend->isFormatSupported(b.inputParameters, b.outputParameters, b.sampleRate); break;
    case Reinitialize:
        // With no stream open, the old initialisation is terminated before the new one starts.
        if (openStreams == 0) {
            initializer.reset();  // a real termination first, so the library looks at the devices afresh
            initializer = std::make_unique<PortaudioInitializer>(*backend, reportTo);
        } else {
            // With streams open, the new initialisation is made before the swap. The old one is
            // terminated only when next leaves scope, so the library's count of initialisations
            // never falls to zero under the open streams.
            auto next = std::make_unique<PortaudioInitializer>(*backend, reportTo);
            std::swap(initializer, next);
        }
        break;
    default: b.clear(); break;
    }
}

void PortaudioWrapper::handOver() {
    // The request/response pair makes each call synchronous, and callMutex, held by the caller,
    // keeps one command in the block at a time.
    requestSemaphore.release(1);
    responseSemaphore.acquire(1);
}

const PaDeviceInfo* PortaudioWrapper::getDeviceInfo(PaDeviceIndex device) {
    std::lock_guard lock(callMutex);
    block.command = GetDeviceInfo;
    block.index.store(device);
    handOver();
    // The result is read while the lock is still held, so the next caller cannot overwrite it
    // first.
    return static_cast<const PaDeviceInfo*>(block.pointerResult);
}

PaDeviceIndex PortaudioWrapper::getDeviceCount() {
    std::lock_guard lock(callMutex);
    block.command = GetDeviceCount;
    handOver();
    return block.intResult;
}

const PaHostApiInfo* PortaudioWrapper::getHostApiInfo(PaHostApiIndex hostApi) {
    std::lock_guard lock(callMutex);
    block.command = GetHostApiInfo;
    block.index.store(hostApi);
    handOver();
    return static_cast<const PaHostApiInfo*>(block.pointerResult);
}

PaError PortaudioWrapper::openStream(PaStream** stream, const PaStreamParameters* input,
                                     const PaStreamParameters* output, double sampleRate,
                                     std::uint32_t framesPerBuffer, PaStreamFlags flags, PaStreamCallback* callback,
                                     void* userData) {
    std::lock_guard lock(callMutex);
    block.command = OpenStream;
    block.streamOut = stream;
    block.inputParameters = input;
    block.outputParameters = output;
    block.sampleRate = sampleRate;
    block.framesPerBuffer = framesPerBuffer;
    block.streamFlags = flags;
    block.streamCallback = callback;
    // userData travels in the stream slot, and execute passes it on as the last argument.
    block.stream = userData;
    handOver();
    return block.intResult;
}

PaError PortaudioWrapper::setStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* callback) {
    std::lock_guard lock(callMutex);
    block.command = SetStreamFinishedCallback;
    block.stream = stream;
    block.finishedCallback = callback;
    handOver();
    return block.intResult;
}

// Shared by start, stop and close, which differ only in the command.
PaError PortaudioWrapper::streamCommand(int command, PaStream* stream) {
    std::lock_guard lock(callMutex);
    block.command = command;
    block.stream = stream;
    handOver();
    return block.intResult;
}

PaError PortaudioWrapper::startStream(PaStream* stream) { return streamCommand(StartStream, stream); }

PaError PortaudioWrapper::stopStream(PaStream* stream) { return streamCommand(StopStream, stream); }

PaError PortaudioWrapper::closeStream(PaStream* stream) { return streamCommand(CloseStream, stream); }

PaDeviceIndex PortaudioWrapper::getDefaultInputDevice() {
    std::lock_guard lock(callMutex);
    block.command = GetDefaultInputDevice;
    handOver();
    return block.intResult;
}

PaDeviceIndex PortaudioWrapper::getDefaultOutputDevice() {
    std::lock_guard lock(callMutex);
    block.command = GetDefaultOutputDevice;
    handOver();
    return block.intResult;
}

PaError PortaudioWrapper::isFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output,
                                            double sampleRate) {
    std::lock_guard lock(callMutex);
    block.command = IsFormatSupported;
    block.inputParameters = input;
    block.outputParameters = output;
    block.sampleRate = sampleRate;
    handOver();
    return block.intResult;
}

// Returns nothing. A failed initialisation is reported by the initializer through the current log.
void PortaudioWrapper::reinitialize() {
    std::lock_guard lock(callMutex);
    block.command = Reinitialize;
    handOver();
}

}  // namespace kestrava::audio::soundcard

/*
 * Implements the audio library's device, host-API and stream calls for one mono 32-bit float input
 * device at index 0. openStream validates the request with isFormatSupported, wraps a
 * FakeSoundcardStream with the caller's callback and user data in an OpenStream record the backend
 * owns, and returns the record's address as the stream handle. Later stream calls find the record
 * by that address, answering paBadStreamPtr for unknown handles; stop and close report the
 * finished callback only for a stream still running.
 */
#include "audio/soundcard/FakeSoundcardBackend.h"


#include <algorithm>


namespace kestrava::audio::soundcard {

struct FakeSoundcardBackend::OpenStream {
    FakeSoundcardStream stream;
    PaStreamFinishedCallback* finished = nullptr;
    void* userData = nullptr;
};

FakeSoundcardBackend::FakeSoundcardBackend(kestrava::logging::Logger* logger_, std::int32_t sampleRate,
                                           CompositeSignal signal_,
                                           const kestrava::platform::SteadyClock& clock_)
    : logger(logger_), signal(std::move(signal_)), clock(clock_) {
    device.structVersion = 2;
    device.name = deviceName;
    device.hostApi = 0;
    device.maxInputChannels = 1;
    device.maxOutputChannels = 0;
    device.defaultLowInputLatency = 0.0;
    device.defaultHighInputLatency = 0.0;
    device.defaultSampleRate = sampleRate;
    hostApi.structVersion = 1;
    hostApi.type = paInDevelopment;
    hostApi.name = hostApiName;
    hostApi.deviceCount = 1;
    hostApi.defaultInputDevice = 0;
    hostApi.defaultOutputDevice = paNoDevice;
}

FakeSoundcardBackend::~FakeSoundcardBackend() = default;

const PaDeviceInfo* FakeSoundcardBackend::getDeviceInfo(PaDeviceIndex index) {
    return index == 0 ? &device : nullptr;
}

const PaHostApiInfo* FakeSoundcardBackend::getHostApiInfo(PaHostApiIndex index) {
    return index == 0 ? &hostApi : nullptr;
}

PaError FakeSoundcardBackend::isFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output,
                                                double sampleRate) {
    // The order of checks decides the error code: any output parameters give paInvalidChannelCount
    // before the input is examined.
    if (output != nullptr) return paInvalidChannelCount;
    if (input == nullptr || input->device != 0) return paInvalidDevice;
    if (input->channelCount != 1) return paInvalidChannelCount;
    if (input->sampleFormat != paFloat32) return paSampleFormatNotSupported;
    // Any positive rate is accepted, not just the device's default rate.
    return sampleRate > 0.0 ? paNoError : paInvalidSampleRate;
}

PaError FakeSoundcardBackend::openStream(PaStream** stream, const PaStreamParameters* input,
                                         const PaStreamParameters* output, double sampleRate, unsigned long,
                                         PaStreamFlags, PaStreamCallback* callback, void* userData) {
    const PaError supported = isFormatSupported(input, output, sampleRate);
    if (supported != paNoError) return supported;
    // framesPerBuffer and flags are ignored; the stream always delivers its own fixed block size.
    auto open = std::unique_ptr<OpenStream>(new OpenStream{
        FakeSoundcardStream(logger, sampleRate, callback, userData, signal, clock),
        nullptr, userData});
    *stream = open.get();
    streams.push_back(std::move(open));
    return paNoError;
}

FakeSoundcardBackend::OpenStream* FakeSoundcardBackend::find(PaStream* stream) {
    for (auto& open : streams) {
        if (open.get() == stream) return open.get();
    }
    return nullptr;
}

PaError FakeSoundcardBackend::setStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* callback) {
    OpenStream* open = find(stream);
    if (open == nullptr) return paBadStreamPtr;
    open->finished = callback;
    // Kept in both places: the record's copy serves stopStream and closeStream, the stream's copy
    // a stream that ends by itself.
    open->stream.setFinishedCallback(callback);
    return paNoError;
}

PaError FakeSoundcardBackend::startStream(PaStream* stream) {
    OpenStream* open = find(stream);
    if (open == nullptr) return paBadStreamPtr;
    open->stream.start();
    return paNoError;
}

PaError FakeSoundcardBackend::stopStream(PaStream* stream) {
    OpenStream* open = find(stream);
    if (open == nullptr) return paBadStreamPtr;
    // stop returns false for a stream that already ended by itself and reported itself finished,
    // so no second report follows.
    if (open->stream.stop() && open->finished != nullptr) open->finished(open->userData);
    return paNoError;
}

PaError FakeSoundcardBackend::closeStream(PaStream* stream) {
    OpenStream* open = find(stream);
    if (open == nullptr) return paBadStreamPtr;
    // Closing an active stream aborts it first, with the finished report.
    if (open->stream.stop() && open->finished != nullptr) open->finished(open->userData);
    // Erasing destroys the record; its stream's destructor calls stop again, which finds the
    // worker already joined.
    streams.erase(std::remove_if(streams.begin(), streams.end(), [open](const auto& s) { return s.get() == open; }),
                  streams.end());
    return paNoError;
}

}  // namespace kestrava::audio::soundcard

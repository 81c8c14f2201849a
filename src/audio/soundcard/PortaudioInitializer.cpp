/*
 * Pairs one library initialisation with its termination by object lifetime. The constructor calls
 * initialize and records success. The destructor terminates only if that succeeded, so initialise
 * and terminate calls stay balanced. Failures go to whatever log reportTo holds at that moment.
 */
#include "audio/soundcard/PortaudioInitializer.h"

#include "logging/InstanceLog.h"

using kestrava::logging::StatusWarning;


namespace kestrava::audio::soundcard {

PortaudioInitializer::PortaudioInitializer(AudioBackend& backend_,
                                           const std::atomic<kestrava::logging::InstanceLog*>& reportTo_)
    : backend(backend_), reportTo(reportTo_) {
    const PaError result = backend.initialize();
    if (result == paNoError) {
        initialized = true;
        return;
    }
    // Read at failure time, so a log withdrawn through stopReporting silences the report. Either
    // way, initialized stays false.
    kestrava::logging::InstanceLog* c = reportTo.load();
    if (c == nullptr) return;
    const char* text = backend.errorText(result);
    c->statusMessages.postTimedStatusMessage(StatusWarning, 0, "Failed to initialize portaudio: {}", text);
    c->logger.log(1, kestrava::logging::Critical, "Failed to initialize portaudio: {}", text);
    c->statusMessages.postStatusText(StatusWarning, "Cannot list audio devices...");
    c->logger.log(1, kestrava::logging::Warning, "Cannot list audio devices...");
}

PortaudioInitializer::~PortaudioInitializer() {
    // A failed initialisation is never terminated, which keeps the library's own count of
    // initialisations correct.
    if (!initialized) return;
    const PaError result = backend.terminate();
    kestrava::logging::InstanceLog* c = reportTo.load();
    if (result != paNoError && c != nullptr) {
        c->logger.log(1, kestrava::logging::Error, "Failed to terminate portaudio: {}", backend.errorText(result));
    }
}

}  // namespace kestrava::audio::soundcard

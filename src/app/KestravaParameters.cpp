/*
 * Brings up an instance's engine objects in order and takes them down again. The sample rate and
 * block length follow from the program name; the context and status come first, then the audio
 * library starts, then the settings record, the encoder instance and the interface cache. Any
 * failure after the start resets the encoder instance, stops the audio library and rethrows.
 */
#include "app/KestravaParameters.h"

#include "app/InstanceContext.h"
#include "logging/KestravaStatus.h"

#include <stdexcept>

using kestrava::model::CommonBase;

namespace kestrava::app {

using kestrava::model::Model;
using kestrava::model::isVariant176k;

using kestrava::logging::StandaloneKestravaStatus;

KestravaParameters::KestravaParameters(Model* owner, const char* argv0, EngineParts parts)
    : CommonBase(owner, argv0) {
    const bool variant176k = isVariant176k(instancePaths->programName);
    // The 176k variant runs 176400 Hz with 1911-sample blocks, every other program 192000 Hz with
    // 2040.
    const std::int32_t sampleRate = variant176k ? 176400 : 192000;
    const std::int32_t blockLength = variant176k ? 1911 : 2040;
    config = std::make_shared<InstanceContext>(sampleRate, blockLength);
    status = std::make_shared<StandaloneKestravaStatus>(&config->log, sampleRate, blockLength);
    config->log.setStatus(status);
    // Every audio-library call from here on runs on the wrapper's thread.
    stopAudioLibrary = parts.stopAudioLibrary;
    if (parts.startAudioLibrary) parts.startAudioLibrary(*config);
    try {
        encoderSettings.reset(new kestrava::settings::EncoderSettings(config->values.sampleRate));
        if (!encoderSettings) throw std::runtime_error("the live settings record could not be allocated");
        encoderInstance =
            std::make_unique<EncoderInstance>(*encoderSettings, *instancePaths, *config, std::move(parts));
        networkInterfaces = std::make_unique<kestrava::net::NetworkInterfaceCache>();
    } catch (...) {
        // The encoder instance goes before the audio library stops reporting, the same order the
        // destructor keeps.
        encoderInstance.reset();
        if (stopAudioLibrary) stopAudioLibrary();
        throw;
    }
}

std::int32_t KestravaParameters::networkInterfaceCount() {
    // The interface list is built on the first count and reused afterwards.
    if (!networkInterfaces->isListed()) networkInterfaces->refreshNetworkInterfaces();
    return static_cast<std::int32_t>(networkInterfaces->count());
}

kestrava::net::NetworkInterface KestravaParameters::getNetworkInterface(std::int32_t n) {
    return networkInterfaces->at(n);
}

KestravaParameters::~KestravaParameters() {
    // The encoder instance is released first, before the audio library's reporting ends and the
    // context it reports through goes.
    encoderInstance.reset();
    // The wrapper lives on to the end of the process; it must not report through this
    // instance's log any more.
    if (stopAudioLibrary) stopAudioLibrary();
    networkInterfaces.reset();
    encoderSettings.reset();
    config.reset();
    status.reset();
}

}  // namespace kestrava::app

/*
 * Applies a device choice to the instance's source: with no source it asks the factory for one,
 * otherwise it points the existing sound-card stream at the new index.
 */
#include "audio/SoundcardSelection.h"

#include "audio/SoundcardStreamControl.h"
#include "logging/KestravaInstanceConfig.h"

using kestrava::logging::KestravaInstanceConfig;

namespace kestrava::audio {

using kestrava::transport::TRPSender;

void selectSoundcard(std::unique_ptr<AudioSource>& source, std::int32_t index, TRPSender* sender,
                     KestravaInstanceConfig* config, const SoundcardSourceFactory& makeSource) {
    if (!source) {
        // An empty factory or a failed build leaves source null, so the next call tries to build
        // again.
        if (makeSource) source = makeSource(sender, index, config);
        return;
    }
    SoundcardStreamControl* stream = source->soundcardStream();
    if (stream == nullptr) {
        config->logger.log(1, kestrava::logging::Critical,
                           "Attempt to change audio source mode not allowed for soundcard audio source");
        return;
    }
    config->logger.log(1, kestrava::logging::Info, "Changing soundcard to index {}", index);
    stream->requestDevice(index);
    if (stream->isActive() && !stream->workerRunning()) stream->start();
}

}  // namespace kestrava::audio

/*
 * Serialises the controller's start, stop, device change and failure-mode calls on the sound-card
 * source behind one mutex. Each call is forwarded to the owned source, or to its stream part, and
 * start and stop are logged.
 */
#include "app/SoundcardSourceControl.h"

#include "app/SoundcardAudioSource.h"
#include "app/InstanceContext.h"

namespace kestrava::app {


using kestrava::audio::SoundcardStreamControl;

SoundcardSourceControl::SoundcardSourceControl(InstanceContext& config_,
                                               std::unique_ptr<SoundcardAudioSource> source)
    : config(config_), audio(std::move(source)) {}

SoundcardSourceControl::~SoundcardSourceControl() {
    // Taking the lock makes the destructor wait for any call still running; the source is stopped
    // before it is freed.
    std::lock_guard lock(mutex);
    audio->stop();
    audio.reset();
}

void SoundcardSourceControl::start() {
    std::lock_guard lock(mutex);
    config.log.logger.log(1, kestrava::logging::Info, "Starting the encoder input on sound card #{}",
                      audio->inputStream().currentDeviceIndex());
    audio->start();
}

void SoundcardSourceControl::stop() {
    std::lock_guard lock(mutex);
    audio->stop();
    config.log.logger.log(1, kestrava::logging::Info, "Encoder input stopped");
}

void SoundcardSourceControl::changeSoundcard(std::int32_t index) {
    std::lock_guard lock(mutex);
    SoundcardStreamControl& stream = *audio->soundcardStream();
    stream.requestDevice(index);
    // The stream is started again only when it is marked active but its worker has ended, so a
    // stream that was stopped stays stopped after a device change.
    if (stream.isActive() && !stream.workerRunning()) stream.start();
}

void SoundcardSourceControl::setFailureMode(std::uint8_t mode) {
    std::lock_guard lock(mutex);
    // Any nonzero mode turns the flag on, so 1 and 255 act the same.
    audio->setExitOnOpenFailure(mode != 0);
}

}  // namespace kestrava::app

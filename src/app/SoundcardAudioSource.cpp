/*
 * Builds the sound-card source around its stream. The base source is set up from the instance
 * context, then the stream, which takes this source as its input stage and the base's rate meter.
 * The constructor marks the source as a sound-card source, and the destructor stops the stream
 * before the base goes away.
 */
#include "app/SoundcardAudioSource.h"

#include "audio/SampleHook.h"
#include "app/InstanceContext.h"

#include <memory>

namespace kestrava::app {


using kestrava::audio::soundcard::PortaudioWrapper;

using kestrava::audio::demod::DemodulatingAudioSource;

using kestrava::audio::EncodeStep;
using kestrava::audio::pushToHook;


SoundcardAudioSource::SoundcardAudioSource(std::unique_ptr<EncodeStep> step, std::int32_t deviceIndex,
                                           InstanceContext& context, PortaudioWrapper& wrapper)
    : DemodulatingAudioSource(context.log, context.engine, context.values, context.sampleHooks, std::move(step)),
      stream(context, wrapper, deviceIndex, *this, rateMeter) {
    // The release store makes the flag visible to threads that read it with acquire ordering.
    signals.soundcardSourceFlag.store(true, std::memory_order_release);
}

SoundcardAudioSource::~SoundcardAudioSource() {
    // No callback may reach the input stage while the demodulator and the ring go away.
    stream.stop();
}

void SoundcardAudioSource::Stream::pushRawBlock(const float* block, std::uint32_t count) {
    // Raw blocks go only to the instance's hook slot 0, with the count converted to the hook's
    // signed type.
    pushToHook(hooks[0], block, static_cast<std::int32_t>(count));
}

}  // namespace kestrava::app

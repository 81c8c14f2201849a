/*
 * This is the callback side of sound-card input. On each block the stream stamps the callback,
 * reports the status bits and counts the frames into the rate meter. It then takes channel 0, runs
 * it through the tilt filter when that is enabled, and feeds the input stage in chunks. The
 * constructor primes the filter from the settings and the input sample rate. The destructor stops
 * the stream before the members go away.
 */
#include "audio/soundcard/SoundcardInputStream.h"


#include <algorithm>


namespace kestrava::audio::soundcard {

using kestrava::audio::InputRateMeter;
using kestrava::audio::SoundcardInputStage;

SoundcardInputStream::SoundcardInputStream(kestrava::logging::InstanceLog& log_,
                                           const kestrava::logging::EngineSettings& settings_,
                                           const kestrava::logging::InstanceValues& values_, PortaudioWrapper& wrapper_,
                                           std::int32_t deviceIndex_, SoundcardInputStage& stage_,
                                           InputRateMeter& rate_, const kestrava::platform::SteadyClock& clock_)
    : PortAudioSoundcardStream(log_, settings_, values_, wrapper_, deviceIndex_, clock_), stage(stage_), rate(rate_) {
    // Tilt must have sampleRate, rc and its coefficients set before the first sample, so that is
    // done here.
    tilt.rc = settings.tiltRc.load();
    tilt.sampleRate = static_cast<float>(values.inputSampleRate.load());
    tilt.updateCoefficients();
}

SoundcardInputStream::~SoundcardInputStream() { stop(); }

void SoundcardInputStream::pushRawBlock(const float*, std::uint32_t) {}

int SoundcardInputStream::onAudio(const float* input, float*, std::uint32_t frameCount,
                                  const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags) {
    if (input == nullptr) {
        // Nothing to hand on; the stamp still tells the watchdog that the stream is alive.
        deliver();
        reportStatusBits(statusFlags, timeInfo);
        nullBlocks.fetch_add(1, std::memory_order_relaxed);
        return paContinue;
    }
    // The window is timed with the stamp of the previous callback (construction, before the first).
    rate.addFrames(frameCount, lastCallbackNs.load(), instanceLog.logger);
    deliver();
    reportStatusBits(statusFlags, timeInfo);
    pushRawBlock(input, frameCount);

    const bool tiltOn = settings.tiltEnabled.load(std::memory_order_relaxed);
    if (tiltOn) {
        // The configured rc is re-read only while tilt is on. Any change recomputes the
        // coefficients, since the comparison is exact. If the setting is NaN, the negated equality
        // is true on every block.
        const float configured = settings.tiltRc.load(std::memory_order_relaxed);
        if (!(configured == tilt.rc)) {
            tilt.rc = configured;
            tilt.updateCoefficients();
        }
    }
    // Frames are interleaved with channelCount samples each, and only the first sample of each
    // frame is kept. For example, 2500 frames go to the stage as chunks of 1024, 1024 and 452.
    const std::size_t stride = static_cast<std::size_t>(channelCount);
    for (std::uint32_t offset = 0; offset < frameCount;) {
        const std::uint32_t n = std::min(frameCount - offset, chunkSize);
        const float* source = input + static_cast<std::size_t>(offset) * stride;
        if (tiltOn) {
            // The filter's state carries from chunk to chunk and from block to block.
            for (std::uint32_t i = 0; i < n; ++i) chunk[i] = tilt.process(source[i * stride]);
        } else {
            for (std::uint32_t i = 0; i < n; ++i) chunk[i] = source[i * stride];
        }
        stage.feedInput(chunk, n);
        offset += n;
    }
    return paContinue;
}

}  // namespace kestrava::audio::soundcard

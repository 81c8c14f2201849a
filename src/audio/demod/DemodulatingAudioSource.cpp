/*
 * Runs the composite input stage and the demodulator thread that drains it. The constructor sizes
 * the first peak window and starts the thread last. feedInput measures the block peak, gains the
 * samples in place, passes them to hook slot 1, rebuilds the demodulator under the mutex when the
 * input rate changes, then appends to the input ring and signals inputReady. The thread runs whole
 * cycles under the mutex until none finds a frame, then sleeps on the event. The destructor clears
 * running under that mutex and wakes it.
 */
#include "audio/demod/DemodulatingAudioSource.h"

#include "audio/SampleHook.h"
#include "audio/demod/DemodulatorCycle.h"
#include "logging/KestravaStatus.h"
#include "platform/ThreadSetup.h"

#include <algorithm>
#include <cmath>

namespace kestrava::audio::demod {

using kestrava::audio::AudioSource;
using kestrava::audio::DemodulatedSample;
using kestrava::audio::EncodeStep;
using kestrava::audio::pushToHook;


namespace {

constexpr std::uint64_t secondsPerHour = 3600;

// Falls back so that a window length or an hour is never zero: rate 0 with fallback 48000 gives
// 48000; both not positive give 1.
std::uint32_t positiveRate(std::int32_t rate, std::int32_t fallback) {
    if (rate > 0) return static_cast<std::uint32_t>(rate);
    return fallback > 0 ? static_cast<std::uint32_t>(fallback) : 1u;
}

}  // namespace

// The first peak window is five seconds: 5 × 192000 = 960000 samples at a nominal 192 kHz.
DemodulatingAudioSource::DemodulatingAudioSource(kestrava::logging::InstanceLog& log_,
                                                 const kestrava::logging::EngineSettings& settings_,
                                                 kestrava::logging::InstanceValues& values_,
                                                 const kestrava::audio::SampleHooks& hooks_,
                                                 std::unique_ptr<EncodeStep> encodeStep)
    : AudioSource(log_, settings_, values_, std::move(encodeStep)),
      hooks(hooks_),
      demodulator(log_.logger),
      peakWindowLength(5 * positiveRate(values_.nominalSampleRate.load(), values_.sampleRate)) {
    std::fill(std::begin(outputBlock), std::end(outputBlock), DemodulatedSample{});
    kestrava::platform::ThreadOptions options;
    options.name = "Demodulator";
    options.priority = settings.demodulatorPriority.load();
    options.affinityMask = settings.affinityMask.load();
    // Silence decays into denormals in the filters and the loop; they must not stall the thread.
    options.floatMode = kestrava::platform::FloatMode::FlushToZero;
    thread = kestrava::platform::startThread(std::move(options), [this] { demodulatorThread(); });
}

DemodulatingAudioSource::~DemodulatingAudioSource() {
    {
        // Cleared under the mutex: the thread reads the flag under it before it waits.
        std::lock_guard lock(mutex);
        running.store(false, std::memory_order_release);
    }
    // Set after clearing the flag, so a thread already waiting wakes, sees running false under the
    // mutex and returns.
    inputReady.set();
    if (thread.joinable()) thread.join();
}

void DemodulatingAudioSource::demodulatorThread() {
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (!running.load(std::memory_order_acquire)) return;
            // One frame at a time; more may wait already.
            if (runDemodulatorCycle(demodulator, outputBlock, *this)) continue;
        }
        // Waiting outside the lock lets feedInput take the mutex for a rate change while the
        // thread sleeps.
        inputReady.wait();
    }
}

void DemodulatingAudioSource::feedInput(float* samples, std::uint32_t n) {
    float peak = 0.0f;
    // The peak is taken before the gain; checkPeak multiplies it by the gain, so a raw peak of 0.5
    // with gain 1.98 measures 0.99.
    for (std::uint32_t i = 0; i < n; ++i) {
        const float a = std::fabs(samples[i]);
        peak = a > peak ? a : peak;
    }
    checkPeak(peak, n);

    const float gain = settings.inputGain.load(std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < n; ++i) samples[i] = samples[i] * gain;
    pushToHook(hooks[1], samples, static_cast<std::int32_t>(n));

    const std::int32_t rate = values.inputSampleRate.load(std::memory_order_relaxed);
    // appliedSampleRate starts at 0, so the first block with a positive rate always configures the
    // demodulator. A rate MPXD refuses leaves its old masks, but the rings are still reset.
    if (rate != appliedSampleRate) {
        // Waits for the cycle in progress: the demodulator never runs on half-rebuilt masks.
        std::lock_guard lock(mutex);
        appliedSampleRate = rate;
        demodulator.setSampleRate(rate > 0 ? static_cast<std::uint32_t>(rate) : 0u);
        demodulator.reset();
    }

    demodulator.inputBuffer().write(samples, n);
    inputReady.set();
}

// Compares the gained input peak with 0.99..1.0 over windows that start at one second after a
// gain change and double up to an hour; reports a change of state, and every out-of-range window.
void DemodulatingAudioSource::checkPeak(float blockPeak, std::uint32_t n) {
    const float gain = settings.inputGain.load(std::memory_order_relaxed);
    // appliedGain starts at 0, so the first block with a nonzero gain also restarts the window at
    // one second.
    if (gain != appliedGain) {
        peakWindowLength = positiveRate(values.nominalSampleRate.load(), values.sampleRate);
        peakWindowCount = 0;
        peakWindowMax = 0.0f;
        appliedGain = gain;
    }
    // Summed in 64 bits so that the comparison cannot wrap. With length 48000, count 47000 and n
    // 2048, the sum 49048 closes the window, and the block's samples past 48000 are not carried
    // into the next one.
    const std::uint64_t count = static_cast<std::uint64_t>(peakWindowCount) + n;
    const float windowMax = blockPeak > peakWindowMax ? blockPeak : peakWindowMax;
    if (count <= peakWindowLength) {
        peakWindowCount = static_cast<std::uint32_t>(count);
        peakWindowMax = windowMax;
        return;
    }

    const float measured = gain * windowMax;
    const bool inRange = measured >= peakLow && measured <= peakHigh;
    if (!inRange) {
        // The log line marks only the change of state; the status hears of every out-of-range
        // window.
        if (!inputLevelOff) {
            instanceLog.logger.log(1, kestrava::logging::Warning, "Input peak level off: measured {}",
                               static_cast<double>(measured));
            inputLevelOff = true;
        }
        if (const auto status = instanceLog.getStatus()) status->onInputLevel(true, measured);
    } else if (inputLevelOff) {
        instanceLog.logger.log(1, kestrava::logging::Info, "Input peak level OK: measured {}", static_cast<double>(measured));
        if (const auto status = instanceLog.getStatus()) status->onInputLevel(false, measured);
        inputLevelOff = false;
    }

    // At 192000 Hz the hour is 691,200,000 samples, which fits the 32-bit length. The doubling is
    // done in 64 bits before the cap.
    const std::uint64_t hour =
        static_cast<std::uint64_t>(positiveRate(values.inputSampleRate.load(), values.sampleRate)) *
        secondsPerHour;
    peakWindowMax = 0.0f;
    peakWindowCount = 0;
    peakWindowLength = static_cast<std::uint32_t>(std::min(2 * static_cast<std::uint64_t>(peakWindowLength), hour));
}

}  // namespace kestrava::audio::demod

/*
 * Runs one demodulator step for the live thread and the offline chain alike: without a whole frame
 * waiting it does nothing and returns false; otherwise it moves up to one hop of records into the
 * target's ring and publishes the RDS phase flag and the pilot level.
 */
#include "audio/demod/DemodulatorCycle.h"

#include "audio/AudioSource.h"
#include "audio/demod/MPXD.h"

#include <algorithm>
#include <cmath>

namespace kestrava::audio::demod {

using kestrava::audio::AudioSource;
using kestrava::audio::DemodulatedSample;

namespace {
constexpr float fullPilotLevel = 0.18f;
}

// A NaN reads as full; 0.09 gives 0.5; anything above 0.18 is capped at 1.
float ratioOfPilotLevel(float level) {
    if (std::isnan(level)) return 1.0f;
    return std::min(level / fullPilotLevel, 1.0f);
}

bool runDemodulatorCycle(MPXD& demodulator, DemodulatedSample* records, AudioSource& target) {
    if (demodulator.inputBuffer().available() < MPXD::frameLength) return false;
    const std::uint32_t n = demodulator.readOutput(records, MPXD::hop);
    // A refused write empties the demodulator's output rings.
    if (!target.writeInput(records, n)) demodulator.reset();

    // The amplitude of a sine from its mean square: 0.0162 gives 0.18.
    const float level = std::sqrt(2.0f * demodulator.pilotMeanSquare());
    target.signals.demodulatorFlag.store(demodulator.rdsQuadrature(), std::memory_order_relaxed);
    target.values.demodulatorLevel.store(level, std::memory_order_relaxed);
    target.signals.pilotLevelRatio.store(ratioOfPilotLevel(level), std::memory_order_relaxed);
    return true;
}

}  // namespace kestrava::audio::demod

#pragma once

#include "audio/SampleHook.h"
#include "params/LevelHistory.h"

#include <atomic>
#include <cstdint>

namespace kestrava::params {

// The levels of the composite input that the level meters show, measured over windows of 20 ms
// (full scale 1.0): the sample peak, the RMS, and the amplitude of the 19 kHz stereo pilot (twice
// the magnitude of the window's mean of the signal times the pilot's complex exponential). A
// window of 20 ms holds whole periods of the pilot and of every tone on a 50 Hz grid at both
// input rates, so those do not leak into the pilot's reading. Each level is a level history of
// one point per window.
//
// Fed as the tap after the input stage: pushes run on one thread, do not allocate and take only
// the histories' short locks. The input rate is read at every push; when it changes, the window
// in progress is dropped.
class InputLevels : public audio::SampleHook {
public:
    static constexpr double windowSeconds = 0.02;
    static constexpr double pilotHz = 19000.0;

    explicit InputLevels(const std::atomic<std::int32_t>& sampleRate);

    void push(const float* block, std::int32_t count) override;

    LevelHistory& peak() { return peak_; }
    LevelHistory& rms() { return rms_; }
    LevelHistory& pilot() { return pilot_; }

private:
    void restart(std::int32_t rate);

    const std::atomic<std::int32_t>& sampleRate;
    LevelHistory peak_, rms_, pilot_;

    // The window in progress, at the rate it was started for.
    std::int32_t rate = 0;
    std::int64_t windowLength = 0, inWindow = 0;
    double top = 0, energy = 0, re = 0, im = 0;
    // The pilot's exponential, turned by one sample step at a time.
    double phaseCos = 1, phaseSin = 0, stepCos = 1, stepSin = 0;
};

}  // namespace kestrava::params

/*
 * Measures the input's peak, RMS and pilot-tone amplitude over windows of windowSeconds, and
 * pushes one value of each into its history when a window closes. Each push reads the shared
 * sample rate. A change of rate restarts the window and the pilot oscillator. A rate of 0 or below
 * drops the block.
 */
#include "params/InputLevels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrava::params {

InputLevels::InputLevels(const std::atomic<std::int32_t>& sampleRate_) : sampleRate(sampleRate_) {
    for (LevelHistory* h : {&peak_, &rms_, &pilot_}) h->setInterval(static_cast<float>(windowSeconds));
}

void InputLevels::restart(std::int32_t newRate) {
    rate = newRate;
    // At least one sample, so a very low rate still closes windows.
    windowLength = std::max<std::int64_t>(1, std::llround(rate * windowSeconds));
    inWindow = 0;
    top = energy = re = im = 0;
    phaseCos = 1;
    phaseSin = 0;
    const double w = 2.0 * std::numbers::pi * pilotHz / rate;
    stepCos = std::cos(w);
    stepSin = std::sin(w);
}

void InputLevels::push(const float* block, std::int32_t count) {
    const std::int32_t now = sampleRate.load(std::memory_order_relaxed);
    if (now <= 0) {
        rate = 0;
        return;
    }
    if (now != rate) restart(now);
    for (std::int32_t i = 0; i < count; ++i) {
        const double x = block[i];
        // A NaN or infinite sample reads as full scale rather than spoiling the window.
        const double a = std::isfinite(x) ? std::fabs(x) : 1.0;
        const double v = std::isfinite(x) ? x : 0.0;
        top = std::max(top, a);
        energy += v * v;
        re += v * phaseCos;
        im += v * phaseSin;
        const double c = phaseCos * stepCos - phaseSin * stepSin;
        phaseSin = phaseSin * stepCos + phaseCos * stepSin;
        phaseCos = c;
        if (++inWindow < windowLength) continue;
        const auto n = static_cast<double>(windowLength);
        peak_.push(static_cast<float>(top), -1, -1, -1);
        rms_.push(static_cast<float>(std::sqrt(energy / n)), -1, -1, -1);
        // For a sine of amplitude A at pilotHz the sum's magnitude is about A n / 2, so doubling
        // it and dividing by n gives back A.
        pilot_.push(static_cast<float>(2.0 * std::hypot(re, im) / n), -1, -1, -1);
        inWindow = 0;
        top = energy = re = im = 0;
        // Keeps the turning exponential on the unit circle.
        const double r = 1.0 / std::hypot(phaseCos, phaseSin);
        phaseCos *= r;
        phaseSin *= r;
    }
}

}  // namespace kestrava::params

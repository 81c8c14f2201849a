#include "audio/demod/PilotTracker.h"

#include "audio/demod/PilotAngleConstants.h"

#include <cmath>

namespace kestrava::audio::demod {

namespace {

constexpr float pi = 3.14159265358979f;
constexpr float twoPi = 6.28318530717959f;

// min(1, v) as the loop defines it: a value that is not a number stays one.
float atMostOne(float v) { return 1.0f < v ? 1.0f : v; }

// Brings a value of [0, 2) into [0, 1).
float wrapCycle(float v) { return v >= 1.0f ? v - 1.0f : v; }

float keepIfInRange(float v) { return (v > -4e27f && v < 4e27f) ? v : 0.0f; }

// The loop runs over the samples in parts of this many, so that its working rows stay small.
constexpr std::uint32_t partLength = 512;

// The phase error the loop's definition gives: the angle of (re + i im)(cos theta - i sin theta).
float exactError(float theta, float re, float im) {
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    return std::atan2(im * c - re * s, re * c + im * s);
}

}  // namespace

void PilotTracker::setSampleRate(std::uint32_t rate) {
    const float fs = static_cast<float>(rate);
    pilotMinIncrement = (18800.0f / fs) * twoPi;
    pilotMaxIncrement = (19200.0f / fs) * twoPi;
    pilotNominalIncrement = (19000.0f / fs) * twoPi;
    pilotIncrement = pilotNominalIncrement;
    pilotInverseTwoSine = 1.0f / (2.0f * std::sin(pilotNominalIncrement));
}

// The error is the pilot's own angle minus the loop phase, brought into [-pi, pi]. The pilot's
// angle does not depend on the loop, so the angles of a whole part are found first, four at a
// time, and the sample-by-sample chain keeps only the loop's own arithmetic (no cosine, sine or
// arctangent on it). In double precision the error is closer to the exact angle than the
// single-precision rotation gave it. A point without an angle (a part not finite, or both zero)
// and a loop phase outside [-4, 4] take the rotation, so that silence, non-finite input and a
// phase set from outside behave as they always did.
void PilotTracker::track(float* samples, float* phases, std::uint32_t n, const DemodKernels& kernels) {
    float theta = pilotPhase;
    float omega = pilotIncrement;
    float level = pilotMeanSquare;
    float x1 = pilotDelay1;
    float x2 = pilotDelay2;
    alignas(32) float re[partLength];
    alignas(32) float im[partLength];
    alignas(32) double angle[partLength];
    alignas(32) float thetas[partLength];
    alignas(32) float omegas[partLength];
    for (std::uint32_t start = 0; start < n; start += partLength) {
        const std::uint32_t count = n - start < partLength ? n - start : partLength;
        float* const part = samples + start;
        for (std::uint32_t i = 0; i < count; ++i) {
            const float x = part[i];
            // Analytic form of the previous sample: re = A cos, im = A sin of its phase.
            re[i] = (x - x2) * pilotInverseTwoSine;
            im[i] = x1;
            x2 = x1;
            x1 = x;
        }
        kernels.pilotAngles(re, im, angle, count);

        for (std::uint32_t i = 0; i < count; ++i) {
            float error;
            if (!std::isnan(angle[i]) && std::abs(theta) <= 4.0f) {
                double d = angle[i] - static_cast<double>(theta);
                if (d > pilotAngleConstants::pi) d -= 2.0 * pilotAngleConstants::pi;
                if (d < -pilotAngleConstants::pi) d += 2.0 * pilotAngleConstants::pi;
                error = static_cast<float>(d);
            } else {
                error = exactError(theta, re[i], im[i]);
            }
            const float leak = (1.0f - atMostOne(level / 1e-7f)) * 0.001f;
            const float gain = atMostOne(level / 1e-4f);
            const float target = (omega * (1.0f - leak) + leak * pilotNominalIncrement) + (gain * pilotIncrementGain) * error;
            const float bounded = pilotMaxIncrement < target ? pilotMaxIncrement : target;
            omega = bounded > pilotMinIncrement ? bounded : pilotMinIncrement;  // a NaN ends at the minimum

            theta = (theta + (pilotPhaseGain * gain) * error) + omega;
            if (theta < -pi) theta = twoPi + theta;
            if (theta > pi) theta = theta - twoPi;
            const float x = part[i];
            level = level * 0.9999f + (x * x) * 0.0001f;
            thetas[i] = theta;
            omegas[i] = omega;
        }

        for (std::uint32_t i = 0; i < count; ++i) {
            phases[start + i] = wrapCycle((thetas[i] + pi) * inverseTwoPi + 0.5f);
            part[i] = wrapCycle(((thetas[i] + omegas[i]) + pi) * inverseTwoPi + 0.5f);
        }
    }
    pilotDelay1 = x1;
    pilotDelay2 = x2;
    pilotPhase = keepIfInRange(theta);
    pilotIncrement = keepIfInRange(omega);
    pilotMeanSquare = level;
    if (!std::isfinite(level)) {
        pilotMeanSquare = initialMeanSquare;
        pilotDelay1 = 0.0f;
        pilotDelay2 = 0.0f;
    }
}

}  // namespace kestrava::audio::demod

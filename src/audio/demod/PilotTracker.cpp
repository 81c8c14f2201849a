#include "audio/demod/PilotTracker.h"

#include "audio/demod/PilotAngleConstants.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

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

// The phase error the loop's definition gives: the angle of (re + i im)(cos theta - i sin theta),
// with the single-precision cosine, sine and arctangent.
float definedError(float theta, float re, float im) {
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    return std::atan2(im * c - re * s, re * c + im * s);
}

// How far the defined error can lie from the exact angle d of the rotated point, u = 2^-24.
// Only the part of the rounding errors across the rotated point turns it: the cosine and sine,
// within one unit in the last place (2u |cos|, 2u |sin|), give at most 2u |sin 2 theta| of its
// length, the four products' roundings u (|sin 2 theta| + (1 + sqrt 2) |d|), the two sums'
// u |sin 2d|; the arctangent adds two units in the last place of its result (4u |d|). So at most
// u (3 |sin 2 theta| + 8.5 |d|), and a little more for the second-order terms, taken here with
// room to spare. |sin 2 theta| is at most twice the distance of theta from a multiple of pi/2.
double definedErrorBound(float theta, double d) {
    constexpr double u = 0x1p-24;
    constexpr double quarterTurn = pilotAngleConstants::halfPi;
    const double t = std::abs(static_cast<double>(theta));
    const double distance = std::min(std::min(t, std::abs(t - quarterTurn)),
                                     std::min(std::abs(t - 2.0 * quarterTurn), std::abs(t - 3.0 * quarterTurn)));
    const double sineOfTwice = std::min(1.0, 2.0 * distance);
    return 3.3 * u * sineOfTwice + 9.0 * u * std::abs(d) + 1e-12;
}

// The bound needs the rotation's products to neither underflow nor overflow: a point outside
// these sizes takes the defined error, as does one without an angle.
void keepBracketablePoints(const float* re, const float* im, double* angles, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const float size = std::max(std::abs(re[i]), std::abs(im[i]));
        if (!(size >= 0x1p-60f && size <= 0x1p100f)) angles[i] = std::numeric_limits<double>::quiet_NaN();
    }
}

bool sameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

}  // namespace

void PilotTracker::setSampleRate(std::uint32_t rate) {
    const float fs = static_cast<float>(rate);
    pilotMinIncrement = (18800.0f / fs) * twoPi;
    pilotMaxIncrement = (19200.0f / fs) * twoPi;
    pilotNominalIncrement = (19000.0f / fs) * twoPi;
    pilotIncrement = pilotNominalIncrement;
    pilotInverseTwoSine = 1.0f / (2.0f * std::sin(pilotNominalIncrement));
}

// The loop's phase error is the angle of the analytic sample rotated by the loop phase, with the
// single-precision cosine, sine and arctangent. Those sit on the sample-by-sample chain and cost
// most of its time, yet the error only moves the phase by a hundredth of itself, where a few
// units in the last place of the error rarely change how the new phase rounds. So each step
// first takes the pilot's own angle (found four points at a time for a whole part, in double
// precision: it does not depend on the loop) less the loop phase, widens it by the most the
// rotation's roundings can move the error, and runs the step at both ends. Where both ends give
// the same new phase and frequency, every error in between does too (each step is monotonic in
// the error), so the defined error would have given them as well. The other steps (about one in
// forty, where the new phase lies near one of its roundings) take the defined error.
// The loop's output is the same, bit for bit, as with the definition at every step.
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
    // Monotonic steps need gains of one sign and a frequency that stays above zero.
    const bool bracketable = pilotPhaseGain >= 0.0f && pilotIncrementGain >= 0.0f && pilotMinIncrement > 0.0f;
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
        keepBracketablePoints(re, im, angle, count);

        for (std::uint32_t i = 0; i < count; ++i) {
            // Well above each threshold the quotient is past one, and the division can be left out.
            const float leak = level > 2e-7f ? 0.0f : (1.0f - atMostOne(level / 1e-7f)) * 0.001f;
            const float gain = level > 2e-4f ? 1.0f : atMostOne(level / 1e-4f);
            const float kept = omega * (1.0f - leak) + leak * pilotNominalIncrement;
            const float incrementGain = gain * pilotIncrementGain;
            const float phaseGain = pilotPhaseGain * gain;
            const auto nextIncrement = [&](float error) {
                const float target = kept + incrementGain * error;
                const float bounded = pilotMaxIncrement < target ? pilotMaxIncrement : target;
                return bounded > pilotMinIncrement ? bounded : pilotMinIncrement;  // a NaN ends at the minimum
            };
            const auto nextPhase = [&](float error, float increment) { return (theta + phaseGain * error) + increment; };
            // The step settled from the pilot's angle; false where the bracket leaves it open.
            const auto settleFromAngle = [&] {
                // A mean square that is not negative keeps both gains so (a NaN fails).
                if (!(bracketable && level >= 0.0f && !std::isnan(angle[i]) && std::abs(theta) <= 4.0f)) return false;
                double d = angle[i] - static_cast<double>(theta);
                if (d > pilotAngleConstants::pi) d -= 2.0 * pilotAngleConstants::pi;
                if (d < -pilotAngleConstants::pi) d += 2.0 * pilotAngleConstants::pi;
                const double spread = definedErrorBound(theta, d);
                // Away from the negative axis, where the defined angle could take the other sign.
                if (!(std::abs(d) + spread < pilotAngleConstants::pi - 1e-3)) return false;
                const float low = static_cast<float>(d - spread);
                const float high = static_cast<float>(d + spread);
                const float lowIncrement = nextIncrement(low);
                const float highIncrement = nextIncrement(high);
                if (!sameBits(lowIncrement, highIncrement)) return false;
                if (!sameBits(nextPhase(low, lowIncrement), nextPhase(high, highIncrement))) return false;
                // The step from d itself carries the chain on (the same value, with a shorter
                // way to it than through the ends).
                const float middle = static_cast<float>(d);
                if (sameBits(lowIncrement, omega)) {
                    // In lock the frequency rests: the phase need not wait for it.
                    theta = nextPhase(middle, omega);
                } else {
                    omega = nextIncrement(middle);
                    theta = nextPhase(middle, omega);
                }
                return true;
            };
            if (!settleFromAngle()) {
                const float error = definedError(theta, re[i], im[i]);
                omega = nextIncrement(error);
                theta = nextPhase(error, omega);
            }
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

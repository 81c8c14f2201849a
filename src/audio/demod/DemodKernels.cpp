/*
 * Defines the generic build of the demodulator's element-wise frame routines and picks, once per
 * process, between it and the AVX2 build. The routines are scalar loops over fixed 4096-sample
 * frames, written as separate multiplies and adds in a set order so the two builds agree bit for
 * bit. The table of function pointers is a constexpr object, and demodKernels hands out a
 * reference to whichever table was chosen.
 */
#include "audio/demod/DemodKernels.h"

#include "platform/CpuFeatures.h"

#include "audio/demod/PilotAngleConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kestrava::audio::demod {

namespace {

constexpr std::uint32_t frameLength = 4096;
constexpr std::uint32_t flank = 1024;
// The last spectrum element the mask may change; runs are clipped here, so element 4097 and up
// stay untouched.
constexpr std::uint32_t lastElement = 4096;

// Only the two flanks are windowed: with flank 1024 that is 0..1023 and 3072..4095, each scaled by
// the window value at the same index.
void taper(float* buffer, const float* window) {
    for (std::uint32_t i = 0; i < flank; ++i) buffer[i] = buffer[i] * window[i];
    for (std::uint32_t i = frameLength - flank; i < frameLength; ++i) buffer[i] = buffer[i] * window[i];
}

void applyBandMask(float* spectrum, const float* gains, std::uint32_t passStart, std::uint32_t passEnd,
                   std::uint32_t zeroStart) {
    // Bounds are inclusive: passStart 10 scales elements 0..10, eleven values.
    for (std::uint32_t i = 0; i <= std::min(passStart, lastElement); ++i) spectrum[i] = spectrum[i] * gains[i];
    if (passEnd <= zeroStart) {
        // Runs only when passEnd <= zeroStart; it includes zeroStart itself, which the fill below
        // then clears.
        for (std::uint32_t i = passEnd; i <= std::min(zeroStart, lastElement); ++i) spectrum[i] = spectrum[i] * gains[i];
    }
    // A zeroStart above 4096 clears nothing.
    if (zeroStart <= lastElement) std::fill(spectrum + zeroStart, spectrum + lastElement + 1, 0.0f);
}

std::uint32_t tableRow(float x) {
    // The negated comparison sends NaN as well as negatives to row 0; clamping at 4095 keeps row k
    // + 1 at most 4096.
    if (!(x >= 0.0f)) return 0;
    if (x >= 4095.0f) return 4095;
    return static_cast<std::uint32_t>(x);
}

void mixCarriers(const float* phases, const float (*carrierTable)[4], const float* rdsQuadratureCarrierTable,
                 float* difference, float* quadrature, float* rdsInPhase, float* rdsQuadrature) {
    for (std::uint32_t i = 0; i < frameLength; ++i) {
        // Example: phase 0.5001 gives x = 2048.4096, k = 2048, f about 0.41, so each carrier is
        // 59% row 2048 plus 41% row 2049.
        const float x = phases[i] * 4096.0f;
        const std::uint32_t k = tableRow(x);
        const float f = x - static_cast<float>(k);
        const float w = 1.0f - f;
        const float* lower = carrierTable[k];
        const float* upper = carrierTable[k + 1];
        const float c1 = w * lower[1] + f * upper[1];
        const float c2 = w * lower[2] + f * upper[2];
        const float c3 = w * lower[3] + f * upper[3];
        const float c57 = w * rdsQuadratureCarrierTable[k] + f * rdsQuadratureCarrierTable[k + 1];
        // Read before difference is overwritten, so quadrature is formed from the value on entry.
        const float a = difference[i];
        difference[i] = (c1 + c1) * a;
        quadrature[i] = (c3 * a) * 2.0f;
        rdsInPhase[i] = c2 * rdsInPhase[i];
        rdsQuadrature[i] = c57 * rdsQuadrature[i];
    }
}

void stereoMatrix(const float* mono, const float* difference, float* left, float* right) {
    for (std::uint32_t i = 0; i < frameLength; ++i) {
        left[i] = mono[i] + difference[i];
        right[i] = mono[i] - difference[i];
    }
}

// atan2 from divisions, one square root and a short series, so that it runs four points at a
// time in the AVX2 build with the same result: t = min/max of |re| and |im| in [0, 1]; above
// tan(pi/8) the angle is pi/4 + atan((t - 1)/(t + 1)); atan u = 2 atan(u / (1 + sqrt(1 + u^2)))
// leaves |w| <= tan(pi/16), where the series to w^15 is within 1e-13.
double pilotAngle(float re, float im) {
    const double x = re;
    const double y = im;
    if (!(std::isfinite(x) && std::isfinite(y)) || (x == 0.0 && y == 0.0)) return std::numeric_limits<double>::quiet_NaN();
    const double ax = std::abs(x);
    const double ay = std::abs(y);
    const bool steep = ay > ax;
    // The smaller magnitude over the larger, in [0, 1]; for (1, 2) t is 0.5 and steep is set.
    const double t = (steep ? ax : ay) / (steep ? ay : ax);
    const bool upper = t > pilotAngleConstants::tanEighthPi;
    const double u = upper ? (t - 1.0) / (t + 1.0) : t;
    const double w = u / (1.0 + std::sqrt(1.0 + u * u));
    const double w2 = w * w;
    double p = pilotAngleConstants::series[6];
    for (int k = 5; k >= 0; --k) p = p * w2 + pilotAngleConstants::series[k];
    double a = w + w * (w2 * p);
    a = a + a;
    // For t = 1, u and w are 0, so the result is exactly pi/4.
    if (upper) a = pilotAngleConstants::quarterPi + a;
    // The folds are undone in reverse order; for (-1, -0.0) a stays 0, becomes pi, and the sign
    // bit of y gives -pi.
    if (steep) a = pilotAngleConstants::halfPi - a;
    if (x < 0.0) a = pilotAngleConstants::pi - a;
    return std::signbit(y) ? -a : a;
}

void pilotAngles(const float* re, const float* im, double* angles, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) angles[i] = pilotAngle(re[i], im[i]);
}

constexpr DemodKernels generic{"generic", taper, applyBandMask, mixCarriers, stereoMatrix, pilotAngles};

}  // namespace

const DemodKernels& genericDemodKernels() { return generic; }

#if !(defined(__x86_64__) || defined(__i386__))
const DemodKernels* avx2DemodKernelsBuild() { return nullptr; }
#else
const DemodKernels* avx2DemodKernelsBuild();
#endif

// Null unless the processor reports AVX2 and this build carries the AVX2 routines.
const DemodKernels* avx2DemodKernels() { return kestrava::platform::cpuFeatures().avx2 ? avx2DemodKernelsBuild() : nullptr; }

const DemodKernels& demodKernels() {
    // Decided on the first call and kept in a function-local static; AVX2 is used only when
    // useAvx2Routines allows it and the build exists.
    static const DemodKernels& chosen = [] () -> const DemodKernels& {
        const DemodKernels* avx2 = avx2DemodKernels();
        return kestrava::platform::useAvx2Routines() && avx2 != nullptr ? *avx2 : generic;
    }();
    return chosen;
}

}  // namespace kestrava::audio::demod

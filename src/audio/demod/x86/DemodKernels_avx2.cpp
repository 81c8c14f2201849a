// The AVX2 build of the demodulator's element-wise routines; compiled with -mavx2 (never FMA).
// Each lane does exactly the operations of the generic build, so the results are identical.
#include "audio/demod/DemodKernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "audio/demod/PilotAngleConstants.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kestrava::audio::demod {

namespace {

// Frames hold 4096 samples; the band mask runs through element 4096, so spectra hold 4097 values.
constexpr std::uint32_t frameLength = 4096;
constexpr std::uint32_t flank = 1024;
constexpr std::uint32_t lastElement = 4096;

// Multiplies data[from, to) by factors at the same indices, eight at a time, then one by one for
// the rest.
void multiplyRun(float* data, const float* factors, std::uint32_t from, std::uint32_t to) {
    std::uint32_t i = from;
    for (; i + 8 <= to; i += 8) {
        _mm256_storeu_ps(data + i, _mm256_mul_ps(_mm256_loadu_ps(data + i), _mm256_loadu_ps(factors + i)));
    }
    for (; i < to; ++i) data[i] = data[i] * factors[i];
}

// Only samples 0 to 1023 and 3072 to 4095 are scaled, each by the window value at the same index;
// the middle is untouched.
void taper(float* buffer, const float* window) {
    multiplyRun(buffer, window, 0, flank);
    multiplyRun(buffer, window, frameLength - flank, frameLength);
}

void applyBandMask(float* spectrum, const float* gains, std::uint32_t passStart, std::uint32_t passEnd,
                   std::uint32_t zeroStart) {
    // Bounds are inclusive: passStart 100, passEnd 200 and zeroStart 300 weight bins 0–100 and
    // 200–300, pass 101–199 unchanged, and zero 300–4096 (bin 300 is weighted first, then
    // cleared).
    multiplyRun(spectrum, gains, 0, std::min(passStart, lastElement) + 1);
    // When passEnd lies past zeroStart the upper weighted run is skipped and only the zeroing
    // remains.
    if (passEnd <= zeroStart) multiplyRun(spectrum, gains, passEnd, std::min(zeroStart, lastElement) + 1);
    if (zeroStart <= lastElement) std::fill(spectrum + zeroStart, spectrum + lastElement + 1, 0.0f);
}

// Interpolates one column for eight samples: w·T[k][column] + f·T[k+1][column].
__m256 interpolate(const float* table, __m256i index, __m256i nextIndex, __m256 w, __m256 f) {
    const __m256 lower = _mm256_i32gather_ps(table, index, 4);
    const __m256 upper = _mm256_i32gather_ps(table, nextIndex, 4);
    return _mm256_add_ps(_mm256_mul_ps(w, lower), _mm256_mul_ps(f, upper));
}

void mixCarriers(const float* phases, const float (*carrierTable)[4], const float* rdsQuadratureCarrierTable,
                 float* difference, float* quadrature, float* rdsInPhase, float* rdsQuadrature) {
    // The carrier table is read flat: row k starts at float 4k, so columns 1 to 3 are offsets 1 to
    // 3 into that row.
    const float* table = &carrierTable[0][0];
    const __m256 scale = _mm256_set1_ps(4096.0f);
    const __m256 lastRow = _mm256_set1_ps(4095.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256i rowStep = _mm256_set1_epi32(4);
    const __m256i next = _mm256_set1_epi32(1);
    for (std::uint32_t i = 0; i < frameLength; i += 8) {
        // With x = 10.25, k is 10, f is 0.25 and each carrier is 0.75 of row 10 plus 0.25 of row
        // 11; phases just under 1 take row 4096 as the upper neighbour.
        const __m256 x = _mm256_mul_ps(_mm256_loadu_ps(phases + i), scale);
        // max(x, 0) gives 0 for NaN and negative x (the second operand wins), as the generic build.
        const __m256 clamped = _mm256_min_ps(_mm256_max_ps(x, _mm256_setzero_ps()), lastRow);
        const __m256i k = _mm256_cvttps_epi32(clamped);
        const __m256 f = _mm256_sub_ps(x, _mm256_cvtepi32_ps(k));
        const __m256 w = _mm256_sub_ps(one, f);
        const __m256i row = _mm256_mullo_epi32(k, rowStep);
        const __m256i nextRow = _mm256_add_epi32(row, rowStep);
        const __m256 c1 = interpolate(table + 1, row, nextRow, w, f);
        const __m256 c2 = interpolate(table + 2, row, nextRow, w, f);
        const __m256 c3 = interpolate(table + 3, row, nextRow, w, f);
        const __m256 c57 = interpolate(rdsQuadratureCarrierTable, k, _mm256_add_epi32(k, next), w, f);
        // The difference sample is loaded before the store overwrites it, because the quadrature
        // output is built from the same original value.
        const __m256 a = _mm256_loadu_ps(difference + i);
        _mm256_storeu_ps(difference + i, _mm256_mul_ps(_mm256_add_ps(c1, c1), a));
        _mm256_storeu_ps(quadrature + i, _mm256_mul_ps(_mm256_mul_ps(c3, a), two));
        _mm256_storeu_ps(rdsInPhase + i, _mm256_mul_ps(c2, _mm256_loadu_ps(rdsInPhase + i)));
        _mm256_storeu_ps(rdsQuadrature + i, _mm256_mul_ps(c57, _mm256_loadu_ps(rdsQuadrature + i)));
    }
}

void stereoMatrix(const float* mono, const float* difference, float* left, float* right) {
    for (std::uint32_t i = 0; i < frameLength; i += 8) {
        const __m256 m = _mm256_loadu_ps(mono + i);
        const __m256 d = _mm256_loadu_ps(difference + i);
        _mm256_storeu_ps(left + i, _mm256_add_ps(m, d));
        _mm256_storeu_ps(right + i, _mm256_sub_ps(m, d));
    }
}

// Four points at a time, every branch of the generic build computed and the taken one kept.
__m256d pilotAngle4(__m128 re, __m128 im) {
    namespace k = pilotAngleConstants;
    const __m256d x = _mm256_cvtps_pd(re);
    const __m256d y = _mm256_cvtps_pd(im);
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d infinity = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    const __m256d ax = _mm256_andnot_pd(signBit, x);
    const __m256d ay = _mm256_andnot_pd(signBit, y);
    // Ordered compares fail on NaN, so a NaN coordinate counts as not finite; such points,
    // infinite ones and the origin all yield NaN.
    const __m256d finite = _mm256_and_pd(_mm256_cmp_pd(ax, infinity, _CMP_LT_OQ), _mm256_cmp_pd(ay, infinity, _CMP_LT_OQ));
    const __m256d bothZero = _mm256_and_pd(_mm256_cmp_pd(x, zero, _CMP_EQ_OQ), _mm256_cmp_pd(y, zero, _CMP_EQ_OQ));
    const __m256d valid = _mm256_andnot_pd(bothZero, finite);
    const __m256d steep = _mm256_cmp_pd(ay, ax, _CMP_GT_OQ);
    // t is the smaller magnitude over the larger, always in [0, 1]; at the origin this is 0/0,
    // which the valid mask discards.
    const __m256d t = _mm256_div_pd(_mm256_blendv_pd(ay, ax, steep), _mm256_blendv_pd(ax, ay, steep));
    const __m256d upper = _mm256_cmp_pd(t, _mm256_set1_pd(k::tanEighthPi), _CMP_GT_OQ);
    // Above tan(π/8) the angle is taken as π/4 plus atan((t − 1)/(t + 1)), keeping the argument
    // within about ±0.414.
    const __m256d u = _mm256_blendv_pd(t, _mm256_div_pd(_mm256_sub_pd(t, one), _mm256_add_pd(t, one)), upper);
    // Halving the angle again, atan u = 2 atan w with w = u/(1 + √(1 + u²)), shrinks the argument
    // for the odd series evaluated next by Horner's rule.
    const __m256d w = _mm256_div_pd(u, _mm256_add_pd(one, _mm256_sqrt_pd(_mm256_add_pd(one, _mm256_mul_pd(u, u)))));
    const __m256d w2 = _mm256_mul_pd(w, w);
    __m256d p = _mm256_set1_pd(k::series[6]);
    for (int j = 5; j >= 0; --j) p = _mm256_add_pd(_mm256_mul_pd(p, w2), _mm256_set1_pd(k::series[j]));
    __m256d a = _mm256_add_pd(w, _mm256_mul_pd(w, _mm256_mul_pd(w2, p)));
    a = _mm256_add_pd(a, a);
    a = _mm256_blendv_pd(a, _mm256_add_pd(_mm256_set1_pd(k::quarterPi), a), upper);
    // For x = −1, y = 1: t = 1, so u = 0 and a = 0; the upper branch gives π/4, x < 0 turns that
    // into 3π/4, and the positive y keeps the sign.
    a = _mm256_blendv_pd(a, _mm256_sub_pd(_mm256_set1_pd(k::halfPi), a), steep);
    a = _mm256_blendv_pd(a, _mm256_sub_pd(_mm256_set1_pd(k::pi), a), _mm256_cmp_pd(x, zero, _CMP_LT_OQ));
    a = _mm256_xor_pd(a, _mm256_and_pd(y, signBit));
    return _mm256_blendv_pd(_mm256_set1_pd(std::numeric_limits<double>::quiet_NaN()), a, valid);
}

void pilotAngles(const float* re, const float* im, double* angles, std::uint32_t count) {
    std::uint32_t i = 0;
    for (; i + 4 <= count; i += 4) _mm256_storeu_pd(angles + i, pilotAngle4(_mm_loadu_ps(re + i), _mm_loadu_ps(im + i)));
    // Up to three leftover points go through zero-padded copies so no load or store passes the
    // array ends; the padded lanes come out NaN and are not copied back.
    if (i < count) {
        float restRe[4] = {};
        float restIm[4] = {};
        double restAngles[4];
        std::memcpy(restRe, re + i, (count - i) * sizeof(float));
        std::memcpy(restIm, im + i, (count - i) * sizeof(float));
        _mm256_storeu_pd(restAngles, pilotAngle4(_mm_loadu_ps(restRe), _mm_loadu_ps(restIm)));
        std::memcpy(angles + i, restAngles, (count - i) * sizeof(double));
    }
}

// A constant table with static storage, so the pointer returned below stays valid for the whole
// program.
constexpr DemodKernels avx2{"avx2", taper, applyBandMask, mixCarriers, stereoMatrix, pilotAngles};

}  // namespace

const DemodKernels* avx2DemodKernelsBuild() { return &avx2; }

}  // namespace kestrava::audio::demod

#endif

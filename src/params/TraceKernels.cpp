#include "params/TraceKernels.h"

#include "platform/CpuFeatures.h"

#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrava::params {

namespace {

void genericRowsOf(const TraceRowScale& scale, const float* samples, int count, float* rows) {
    int k = 0;
#if defined(__SSE2__)
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
    const __m128 fullScale = _mm_set1_ps(32768.0f);
    const __m128 vys = _mm_set1_ps(scale.ys), vyc = _mm_set1_ps(scale.yc);
    const __m128 far = _mm_set1_ps(400000.0f), nearFar = _mm_set1_ps(-400000.0f);
    const __m128 zero = _mm_setzero_ps(), vlowest = _mm_set1_ps(scale.lowest), vmiddle = _mm_set1_ps(scale.middle);
    for (; k + 4 <= count; k += 4) {
        __m128 s = _mm_loadu_ps(samples + k);
        // Not a number or infinite: full scale, above for a NaN, with the infinity's sign else.
        const __m128 fault = _mm_cmpnle_ps(_mm_andnot_ps(sign, s), largest);
        const __m128 signOf = _mm_andnot_ps(_mm_cmpunord_ps(s, s), _mm_and_ps(s, sign));
        s = _mm_or_ps(_mm_and_ps(fault, _mm_or_ps(signOf, fullScale)), _mm_andnot_ps(fault, s));
        const __m128 r = _mm_sub_ps(vyc, _mm_mul_ps(s, vys));
        const __m128 inside = _mm_and_ps(_mm_cmpgt_ps(r, nearFar), _mm_cmplt_ps(r, far));
        // min(lowest, max(0, r)) rounds as std::clamp does, -0 included.
        const __m128 limited = _mm_min_ps(vlowest, _mm_max_ps(zero, r));
        _mm_storeu_ps(rows + k, _mm_or_ps(_mm_and_ps(inside, limited), _mm_andnot_ps(inside, vmiddle)));
    }
#endif
    for (; k < count; ++k) rows[k] = scale.rowOf(samples[k]);
}

// The join from a point at row yp to the next sample's row yq: rows lo..hi in the point's row
// eighth `key`; when it crosses one power of two upwards (`once`), rows lo2..hi2 in row eighth
// key2 too; `walked` when it crosses more, or starts at row 0.
struct QuickJoin {
    std::int32_t key, lo, hi;
    std::int32_t key2, lo2, hi2;
    bool once, walked;
};

// Rows r .. r + run stay below the next power of two above r.
inline bool runStaysBelow(std::int32_t r, std::int32_t run) { return (r ^ (r + run)) < r; }

inline QuickJoin quickJoin(float yp, float yq) {
    const auto r = static_cast<std::int32_t>(yp);
    const int key = rowEighthOf(yp, r);
    const float dy = yq - yp;
    const float steps = std::fabs(dy);
    const std::int32_t count = steps > 1.0f ? static_cast<std::int32_t>(steps) : 0;
    if (dy < 0.0f) return {key, r - count, r, 0, 0, 0, false, false};
    if (count == 0 || runStaysBelow(r, count)) return {key, r, r + count, 0, 0, 0, false, false};
    if (r > 0) {
        // Rows r .. p - 1 exactly, then the step to y + (p - r) rounds.
        const std::int32_t below = static_cast<std::int32_t>(std::bit_floor(static_cast<std::uint32_t>(r))) * 2 - r - 1;
        const float landed = (yp + static_cast<float>(below)) + 1.0f;
        const auto r2 = static_cast<std::int32_t>(landed);
        const std::int32_t rest = count - below - 1;
        if (runStaysBelow(r2, rest)) return {key, r, r + below, rowEighthOf(landed, r2), r2, r2 + rest, true, false};
    }
    return {key, r, r, 0, 0, 0, false, true};
}

#if defined(__SSE2__)
// The set lanes of a four-bit mask, in order, and how many there are.
alignas(16) constexpr std::array<std::array<std::int32_t, 4>, 16> lanesOf = [] {
    std::array<std::array<std::int32_t, 4>, 16> table{};
    for (int bits = 0; bits < 16; ++bits) {
        int count = 0;
        for (int lane = 0; lane < 4; ++lane)
            if ((bits >> lane) & 1) table[static_cast<std::size_t>(bits)][static_cast<std::size_t>(count++)] = lane;
    }
    return table;
}();
constexpr std::array<int, 16> laneCounts{0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
#endif

// The rows are worked out four joins at a time where SSE2 is; the joins then lower and raise
// the extremes one by one.
int genericAddJoins(const float* rows, int count, std::int32_t* top, std::int32_t* bottom, int* walked) {
    constexpr int chunk = TraceKernels::chunk;
    alignas(16) std::int32_t keys[chunk];
    alignas(16) std::int32_t lows[chunk];
    alignas(16) std::int32_t highs[chunk];
    // The second run of the joins across one power of two, listed in `crossing`.
    alignas(16) std::int32_t keys2[chunk];
    alignas(16) std::int32_t lows2[chunk];
    alignas(16) std::int32_t highs2[chunk];
    int crossing[chunk + 4];
    // Two sets of extremes, for even and odd joins, so that successive joins of one row eighth
    // do not wait for each other; merged at the end.
    std::array<std::int32_t, 8> top2, bottom2;
    top2.fill(std::numeric_limits<std::int32_t>::max());
    bottom2.fill(std::numeric_limits<std::int32_t>::min());
    int crossingCount = 0;
    int walkedCount = 0;
    int k = 0;
#if defined(__SSE2__)
    const __m128 sign = _mm_set1_ps(-0.0f), one = _mm_set1_ps(1.0f), eight = _mm_set1_ps(8.0f);
    const __m128i seven = _mm_set1_epi32(7), zero = _mm_setzero_si128(), ones = _mm_set1_epi32(1);
    const __m128i exponentOne = _mm_set1_epi32(1 << 23), exponentOnly = _mm_set1_epi32(static_cast<int>(0xFF800000u));
    auto rowEighth = [&](__m128 y, __m128i r) {
        return _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(y, _mm_cvtepi32_ps(r)), eight)), seven);
    };
    // Rows r .. r + run stay below the next power of two above r.
    auto staysBelow = [](__m128i r, __m128i run) { return _mm_cmplt_epi32(_mm_xor_si128(r, _mm_add_epi32(r, run)), r); };
    for (; k + 4 <= count; k += 4) {
        const __m128 yp = _mm_loadu_ps(rows + k);
        const __m128 yq = _mm_loadu_ps(rows + k + 1);
        const __m128i r = _mm_cvttps_epi32(yp);
        const __m128 dy = _mm_sub_ps(yq, yp);
        const __m128 steps = _mm_andnot_ps(sign, dy);
        const __m128i n = _mm_and_si128(_mm_cvttps_epi32(steps), _mm_castps_si128(_mm_cmpgt_ps(steps, one)));
        const __m128i down = _mm_castps_si128(_mm_cmplt_ps(dy, _mm_setzero_ps()));
        const __m128i up = _mm_andnot_si128(down, n);
        const __m128i crosses = _mm_andnot_si128(staysBelow(r, up), _mm_cmpgt_epi32(up, zero));
        // Across a power p: rows r .. p - 1 exactly, then the step to y + (p - r) rounds.
        const __m128i power = _mm_cvttps_epi32(_mm_castsi128_ps(
            _mm_and_si128(_mm_add_epi32(_mm_castps_si128(_mm_cvtepi32_ps(r)), exponentOne), exponentOnly)));
        const __m128i below = _mm_sub_epi32(_mm_sub_epi32(power, r), ones);
        const __m128 landed = _mm_add_ps(_mm_add_ps(yp, _mm_cvtepi32_ps(below)), one);
        const __m128i r2 = _mm_cvttps_epi32(landed);
        const __m128i rest = _mm_sub_epi32(_mm_sub_epi32(up, below), ones);
        const __m128i once = _mm_and_si128(crosses, _mm_and_si128(_mm_cmpgt_epi32(r, zero), staysBelow(r2, rest)));
        const __m128i run = _mm_or_si128(_mm_andnot_si128(crosses, up), _mm_and_si128(once, below));
        _mm_store_si128(reinterpret_cast<__m128i*>(keys + k), rowEighth(yp, r));
        _mm_store_si128(reinterpret_cast<__m128i*>(lows + k), _mm_sub_epi32(r, _mm_and_si128(down, n)));
        _mm_store_si128(reinterpret_cast<__m128i*>(highs + k), _mm_add_epi32(r, run));
        _mm_store_si128(reinterpret_cast<__m128i*>(keys2 + k), rowEighth(landed, r2));
        _mm_store_si128(reinterpret_cast<__m128i*>(lows2 + k), r2);
        _mm_store_si128(reinterpret_cast<__m128i*>(highs2 + k), _mm_add_epi32(r2, rest));
        // The lanes that cross once, listed in lane order (four stores, the count says which hold).
        const int onceBits = _mm_movemask_ps(_mm_castsi128_ps(once));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(crossing + crossingCount),
                         _mm_add_epi32(_mm_set1_epi32(k), _mm_load_si128(reinterpret_cast<const __m128i*>(lanesOf[onceBits].data()))));
        crossingCount += laneCounts[static_cast<std::size_t>(onceBits)];
        const int walkBits = _mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(once, crosses)));
        for (int bits = walkBits; bits != 0; bits &= bits - 1)
            walked[walkedCount++] = k + std::countr_zero(static_cast<unsigned>(bits));
    }
#endif
    for (; k < count; ++k) {
        const QuickJoin join = quickJoin(rows[k], rows[k + 1]);
        keys[k] = join.key;
        lows[k] = join.lo;
        highs[k] = join.hi;
        if (join.once) {
            keys2[k] = join.key2;
            lows2[k] = join.lo2;
            highs2[k] = join.hi2;
            crossing[crossingCount++] = k;
        }
        if (join.walked) walked[walkedCount++] = k;
    }
    for (k = 0; k + 2 <= count; k += 2) {
        const auto key = static_cast<std::size_t>(keys[k]);
        top[key] = std::min(top[key], lows[k]);
        bottom[key] = std::max(bottom[key], highs[k]);
        const auto key2 = static_cast<std::size_t>(keys[k + 1]);
        top2[key2] = std::min(top2[key2], lows[k + 1]);
        bottom2[key2] = std::max(bottom2[key2], highs[k + 1]);
    }
    if (k < count) {
        const auto key = static_cast<std::size_t>(keys[k]);
        top[key] = std::min(top[key], lows[k]);
        bottom[key] = std::max(bottom[key], highs[k]);
    }
    for (int j = 0; j < crossingCount; ++j) {
        const int at = crossing[j];
        const auto key = static_cast<std::size_t>(keys2[at]);
        top2[key] = std::min(top2[key], lows2[at]);
        bottom2[key] = std::max(bottom2[key], highs2[at]);
    }
    for (std::size_t key = 0; key < 8; ++key) {
        top[key] = std::min(top[key], top2[key]);
        bottom[key] = std::max(bottom[key], bottom2[key]);
    }
    return walkedCount;
}

bool genericLightCell(const std::uint8_t* levels, const std::int32_t* top, const std::int32_t* bottom, std::int32_t* tops,
                      std::int32_t* bottoms) {
    std::fill(tops, tops + 8, std::numeric_limits<std::int32_t>::max());
    std::fill(bottoms, bottoms + 8, std::numeric_limits<std::int32_t>::min());
    bool any = false;
    for (int e = 0; e < 8; ++e) {
        if (top[e] > bottom[e]) continue;
        any = true;
        for (int pixel = 0; pixel < 4; ++pixel) {
            const int at = (pixel & 1) * 4 + levels[e * 4 + pixel];
            const std::int32_t below = pixel >= 2 ? 1 : 0;
            tops[at] = std::min(tops[at], top[e] + below);
            bottoms[at] = std::max(bottoms[at], bottom[e] + below);
        }
    }
    return any;
}

constexpr TraceKernels generic{"generic", genericRowsOf, genericAddJoins, std::numeric_limits<std::int32_t>::max(),
                               genericLightCell};

}  // namespace

const TraceKernels& genericTraceKernels() { return generic; }

#if !(defined(__x86_64__) || defined(__i386__))
const TraceKernels* avx2TraceKernelsBuild() { return nullptr; }
#else
const TraceKernels* avx2TraceKernelsBuild();
#endif

const TraceKernels* avx2TraceKernels() { return kestrava::platform::cpuFeatures().avx2 ? avx2TraceKernelsBuild() : nullptr; }

const TraceKernels& traceKernels() {
    static const TraceKernels& chosen = []() -> const TraceKernels& {
        const TraceKernels* avx2 = avx2TraceKernels();
        return kestrava::platform::useAvx2Routines() && avx2 != nullptr ? *avx2 : generic;
    }();
    return chosen;
}

}  // namespace kestrava::params

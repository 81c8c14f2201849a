// The AVX2 build of the trace drawing's per-sample routines; compiled with -mavx2 (never FMA).
// The rows are the same single-precision operations as the generic build, lane by lane. The
// joins are worked out eight at a time and then, instead of one store per join, every row
// eighth takes the masked maximum over all eight lanes at once: each lane packs its first row
// (complemented, so that the maximum finds the smallest) and its last row into the two 16-bit
// halves of one word, and an empty lane is 0, which adds nothing.
#include "params/TraceKernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <array>
#include <bit>

namespace kestrava::params {

namespace {

void rowsOf(const TraceRowScale& scale, const float* samples, int count, float* rows) {
    int k = 0;
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 largest = _mm256_set1_ps(std::numeric_limits<float>::max());
    const __m256 fullScale = _mm256_set1_ps(32768.0f);
    const __m256 vys = _mm256_set1_ps(scale.ys), vyc = _mm256_set1_ps(scale.yc);
    const __m256 far = _mm256_set1_ps(400000.0f), nearFar = _mm256_set1_ps(-400000.0f);
    const __m256 zero = _mm256_setzero_ps(), vlowest = _mm256_set1_ps(scale.lowest);
    const __m256 vmiddle = _mm256_set1_ps(scale.middle);
    for (; k + 8 <= count; k += 8) {
        __m256 s = _mm256_loadu_ps(samples + k);
        const __m256 fault = _mm256_cmp_ps(_mm256_andnot_ps(sign, s), largest, _CMP_NLE_UQ);
        const __m256 signOf = _mm256_andnot_ps(_mm256_cmp_ps(s, s, _CMP_UNORD_Q), _mm256_and_ps(s, sign));
        s = _mm256_blendv_ps(s, _mm256_or_ps(signOf, fullScale), fault);
        const __m256 r = _mm256_sub_ps(vyc, _mm256_mul_ps(s, vys));
        const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(r, nearFar, _CMP_GT_OQ), _mm256_cmp_ps(r, far, _CMP_LT_OQ));
        const __m256 limited = _mm256_min_ps(vlowest, _mm256_max_ps(zero, r));
        _mm256_storeu_ps(rows + k, _mm256_blendv_ps(vmiddle, limited, inside));
    }
    for (; k < count; ++k) rows[k] = scale.rowOf(samples[k]);
}

// The set lanes of an eight-bit mask, in order, and how many there are.
constexpr std::array<std::array<std::uint8_t, 8>, 256> lanesOf = [] {
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    for (int bits = 0; bits < 256; ++bits) {
        int count = 0;
        for (int lane = 0; lane < 8; ++lane)
            if ((bits >> lane) & 1)
                table[static_cast<std::size_t>(bits)][static_cast<std::size_t>(count++)] = static_cast<std::uint8_t>(lane);
    }
    return table;
}();
constexpr std::array<std::uint8_t, 256> laneCounts = [] {
    std::array<std::uint8_t, 256> table{};
    for (int bits = 0; bits < 256; ++bits) table[static_cast<std::size_t>(bits)] = static_cast<std::uint8_t>(std::popcount(static_cast<unsigned>(bits)));
    return table;
}();

// Per row eighth e: extremes[e] = max over the lanes whose key is e of their packed rows.
inline void addToEighths(__m256i (&extremes)[8], __m256i keys, __m256i packed) {
    // Unrolled, so that the eight maxima stay in registers.
#pragma GCC unroll 8
    for (int e = 0; e < 8; ++e)
        extremes[e] = _mm256_max_epu16(extremes[e], _mm256_and_si256(_mm256_cmpeq_epi32(keys, _mm256_set1_epi32(e)), packed));
}

// First row lo and last row hi of a lane (0 <= lo, hi < 65535) as one word; 0 stays for none.
inline __m256i pack(__m256i lo, __m256i hi) {
    return _mm256_or_si256(_mm256_slli_epi32(hi, 16), _mm256_xor_si256(lo, _mm256_set1_epi32(0xFFFF)));
}

// Eight vectors to one: lane k of the result is `combine` over the lanes of parts[k].
template <typename Combine>
__m256i acrossLanes(const __m256i (&parts)[8], Combine combine) {
    auto pairs = [&](__m256i a, __m256i b) { return combine(_mm256_unpacklo_epi32(a, b), _mm256_unpackhi_epi32(a, b)); };
    const __m256i p01 = pairs(parts[0], parts[1]), p23 = pairs(parts[2], parts[3]);
    const __m256i p45 = pairs(parts[4], parts[5]), p67 = pairs(parts[6], parts[7]);
    const __m256i p0123 = combine(_mm256_unpacklo_epi64(p01, p23), _mm256_unpackhi_epi64(p01, p23));
    const __m256i p4567 = combine(_mm256_unpacklo_epi64(p45, p67), _mm256_unpackhi_epi64(p45, p67));
    return combine(_mm256_permute2x128_si256(p0123, p4567, 0x20), _mm256_permute2x128_si256(p0123, p4567, 0x31));
}

int addJoins(const float* rows, int count, std::int32_t* top, std::int32_t* bottom, int* walked) {
    constexpr int chunk = TraceKernels::chunk;
    // The second run of the joins across one power of two whose rounded step lands elsewhere.
    alignas(32) std::int32_t keys2[chunk + 8];
    alignas(32) std::int32_t packed2[chunk + 8];
    int crossingCount = 0;
    int walkedCount = 0;
    __m256i extremes[8];
#pragma GCC unroll 8
    for (auto& e : extremes) e = _mm256_setzero_si256();

    const __m256 sign = _mm256_set1_ps(-0.0f), one = _mm256_set1_ps(1.0f), eight = _mm256_set1_ps(8.0f);
    const __m256i seven = _mm256_set1_epi32(7), zero = _mm256_setzero_si256(), ones = _mm256_set1_epi32(1);
    const __m256i exponentOne = _mm256_set1_epi32(1 << 23);
    const __m256i exponentOnly = _mm256_set1_epi32(static_cast<int>(0xFF800000u));
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    auto rowEighth = [&](__m256 y, __m256i r) {
        return _mm256_and_si256(_mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(y, _mm256_cvtepi32_ps(r)), eight)), seven);
    };
    // Rows r .. r + run stay below the next power of two above r.
    auto staysBelow = [](__m256i r, __m256i run) {
        return _mm256_cmpgt_epi32(r, _mm256_xor_si256(r, _mm256_add_epi32(r, run)));
    };
    for (int k = 0; k < count; k += 8) {
        const __m256i valid = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - k), lanes);
        const __m256 yp = _mm256_loadu_ps(rows + k);
        const __m256 yq = _mm256_loadu_ps(rows + k + 1);
        const __m256i r = _mm256_cvttps_epi32(yp);
        const __m256 dy = _mm256_sub_ps(yq, yp);
        const __m256 steps = _mm256_andnot_ps(sign, dy);
        const __m256i n = _mm256_and_si256(_mm256_cvttps_epi32(steps), _mm256_castps_si256(_mm256_cmp_ps(steps, one, _CMP_GT_OQ)));
        const __m256i down = _mm256_castps_si256(_mm256_cmp_ps(dy, _mm256_setzero_ps(), _CMP_LT_OQ));
        const __m256i up = _mm256_andnot_si256(down, n);
        const __m256i crosses = _mm256_and_si256(valid, _mm256_andnot_si256(staysBelow(r, up), _mm256_cmpgt_epi32(up, zero)));
        const __m256i power = _mm256_cvttps_epi32(_mm256_castsi256_ps(
            _mm256_and_si256(_mm256_add_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(r)), exponentOne), exponentOnly)));
        const __m256i below = _mm256_sub_epi32(_mm256_sub_epi32(power, r), ones);
        const __m256 landed = _mm256_add_ps(_mm256_add_ps(yp, _mm256_cvtepi32_ps(below)), one);
        const __m256i r2 = _mm256_cvttps_epi32(landed);
        const __m256i rest = _mm256_sub_epi32(_mm256_sub_epi32(up, below), ones);
        const __m256i once = _mm256_and_si256(crosses, _mm256_and_si256(_mm256_cmpgt_epi32(r, zero), staysBelow(r2, rest)));
        // Mostly the step across lands on the power itself, in the row eighth it started in:
        // the rows then run on by one as if nothing rounded, and only the rest (`split`) need
        // a second run.
        const __m256i key = rowEighth(yp, r);
        const __m256i key2 = rowEighth(landed, r2);
        const __m256i simple = _mm256_and_si256(once, _mm256_and_si256(_mm256_cmpeq_epi32(key2, key), _mm256_cmpeq_epi32(r2, power)));
        const __m256i split = _mm256_andnot_si256(simple, once);
        const __m256i run = _mm256_or_si256(_mm256_andnot_si256(_mm256_andnot_si256(simple, crosses), up), _mm256_and_si256(split, below));
        const __m256i lo = _mm256_sub_epi32(r, _mm256_and_si256(down, n));
        addToEighths(extremes, key, _mm256_and_si256(valid, pack(lo, _mm256_add_epi32(r, run))));

        const int splitBits = _mm256_movemask_ps(_mm256_castsi256_ps(split));
        if (splitBits != 0) {
            const __m256i order = _mm256_cvtepu8_epi32(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lanesOf[static_cast<std::size_t>(splitBits)].data())));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(keys2 + crossingCount), _mm256_permutevar8x32_epi32(key2, order));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(packed2 + crossingCount),
                                _mm256_permutevar8x32_epi32(pack(r2, _mm256_add_epi32(r2, rest)), order));
            crossingCount += laneCounts[static_cast<std::size_t>(splitBits)];
        }
        const int walkBits = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(once, crosses)));
        for (int bits = walkBits; bits != 0; bits &= bits - 1)
            walked[walkedCount++] = k + std::countr_zero(static_cast<unsigned>(bits));
    }
    for (int j = 0; j < crossingCount; j += 8) {
        const __m256i valid = _mm256_cmpgt_epi32(_mm256_set1_epi32(crossingCount - j), lanes);
        addToEighths(extremes, _mm256_load_si256(reinterpret_cast<const __m256i*>(keys2 + j)),
                     _mm256_and_si256(valid, _mm256_load_si256(reinterpret_cast<const __m256i*>(packed2 + j))));
    }

    // Lane e: the maxima of extremes[e].
    const __m256i all = acrossLanes(extremes, [](__m256i x, __m256i y) { return _mm256_max_epu16(x, y); });
    const __m256i none = _mm256_cmpeq_epi32(all, zero);
    const __m256i firstRows = _mm256_xor_si256(_mm256_and_si256(all, _mm256_set1_epi32(0xFFFF)), _mm256_set1_epi32(0xFFFF));
    const __m256i lastRows = _mm256_srli_epi32(all, 16);
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(top), _mm256_blendv_epi8(_mm256_min_epi32(t, firstRows), t, none));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bottom), _mm256_blendv_epi8(_mm256_max_epi32(b, lastRows), b, none));
    return walkedCount;
}

// The row eighths are the lanes: per column and level, the lanes whose pixels get that level
// are kept, the others set to the int32 extreme, and the eight (column, level) vectors are
// then taken across their lanes at once.
bool lightCell(const std::uint8_t* levels, const std::int32_t* top, const std::int32_t* bottom, std::int32_t* tops,
               std::int32_t* bottoms) {
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom));
    const __m256i empty = _mm256_cmpgt_epi32(t, b);
    const __m256i ones = _mm256_set1_epi32(1);
    const __m256i t1 = _mm256_add_epi32(t, ones), b1 = _mm256_add_epi32(b, ones);
    const __m256i most = _mm256_set1_epi32(std::numeric_limits<std::int32_t>::max());
    const __m256i least = _mm256_set1_epi32(std::numeric_limits<std::int32_t>::min());
    const __m256i all = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(levels));
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i pixel[4] = {_mm256_and_si256(all, byte), _mm256_and_si256(_mm256_srli_epi32(all, 8), byte),
                              _mm256_and_si256(_mm256_srli_epi32(all, 16), byte), _mm256_srli_epi32(all, 24)};
    __m256i topParts[8], bottomParts[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        const int column = k / 4;
        const __m256i level = _mm256_set1_epi32(k % 4);
        const __m256i here = _mm256_andnot_si256(empty, _mm256_cmpeq_epi32(pixel[column], level));
        const __m256i below = _mm256_andnot_si256(empty, _mm256_cmpeq_epi32(pixel[column + 2], level));
        topParts[k] = _mm256_min_epi32(_mm256_blendv_epi8(most, t, here), _mm256_blendv_epi8(most, t1, below));
        bottomParts[k] = _mm256_max_epi32(_mm256_blendv_epi8(least, b, here), _mm256_blendv_epi8(least, b1, below));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(tops), acrossLanes(topParts, [](__m256i x, __m256i y) { return _mm256_min_epi32(x, y); }));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bottoms),
                        acrossLanes(bottomParts, [](__m256i x, __m256i y) { return _mm256_max_epi32(x, y); }));
    return _mm256_movemask_ps(_mm256_castsi256_ps(empty)) != 0xFF;
}

constexpr TraceKernels avx2{"avx2", rowsOf, addJoins, 32767, lightCell};

}  // namespace

const TraceKernels* avx2TraceKernelsBuild() { return &avx2; }

}  // namespace kestrava::params

#endif

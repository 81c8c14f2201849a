#include "codec/CodecKernels.h"

#include "platform/CpuFeatures.h"

#include <cstring>

namespace kestrava::codec {

namespace x86 {
extern const CodecKernels avx2Kernels;
}

namespace {

// Accumulators in vector lanes, several lags at a time, so that each lane's chain stays in a register
// and the chains of several lanes overlap; every lane still adds its terms in increasing position.

// Two lanes of doubles: the processor's baseline vectors (SSE2 on x86-64), lane by lane the same
// arithmetic as four named accumulators.
typedef double DoublePair __attribute__((vector_size(16)));

inline DoublePair loadPair(const double* p) {
    DoublePair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Lanes (positions t, t + 1 | t + 2, t + 3) of lag + d, from the products with position t - lag - d.
struct LagLanes {
    DoublePair low = {0.0, 0.0}, high = {0.0, 0.0};
    void add(DoublePair x01, DoublePair x23, const double* p) {
        low = low + x01 * loadPair(p);
        high = high + x23 * loadPair(p + 2);
    }
    double total() const { return ((low[0] + low[1]) + high[0]) + high[1]; }
};

// The four lags of a group in one loop: each lane is a serial chain of additions, and eight of
// them side by side keep the adders busy. Every lane adds its products in position order.
void lpc16Correlate(const double* x, double* r) {
    for (int first = 0; first < 16; first += 4) {
        LagLanes lags[4];
        for (int t = first; t < 128; t += 4) {
            const double* p = x + t - first;
            const DoublePair x01 = loadPair(x + t);
            const DoublePair x23 = loadPair(x + t + 2);
            for (int d = 0; d < 4; ++d) lags[d].add(x01, x23, p - d);
        }
        for (int d = 0; d < 4; ++d) r[first + d] = lags[d].total();
    }
}

// Four lanes of floats (positions t..t+3 of one lag), lane by lane the same arithmetic as four
// named accumulators.
typedef float FloatQuad __attribute__((vector_size(16)));

inline FloatQuad loadQuad(const float* p) {
    FloatQuad v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline float total(FloatQuad v) { return ((v[0] + v[1]) + v[2]) + v[3]; }

// Positions begin..end-1 (begin a multiple of 4, end - begin too) of the lags first..first+3.
inline void addGroup(const float* w, int first, int begin, int end, FloatQuad* lags) {
    for (int t = begin; t < end; t += 4) {
        const FloatQuad x = loadQuad(w + t);
        for (int d = 0; d < 4; ++d) lags[d] = lags[d] + x * loadQuad(w + t - first - d);
    }
}

void lpc11Sums(const float* w, std::uint32_t skip, std::uint32_t end, float* r) {
    for (int first = 0; first < 12; first += 4) {
        FloatQuad lags[4] = {};
        addGroup(w, first, first + static_cast<int>(skip), static_cast<int>(end), lags);
        for (int d = 0; d < 4; ++d) r[first + d] = total(lags[d]);
    }
}

// The edges are only six positions per lane: all twelve lags' chains run side by side.
void lpc11EdgeSums(const float* w, float* r) {
    FloatQuad lags[12] = {};
    for (int first = 0; first < 12; first += 4) addGroup(w, first, first, first + 12, lags + first);
    for (int first = 0; first < 12; first += 4) addGroup(w, first, 308, 320, lags + first);
    for (int k = 0; k < 12; ++k) r[k] = total(lags[k]);
}

// All six lags in one loop, each as its (even, odd) lane pair: six chains of additions side by side
// instead of four at a time. Every lane adds its products in position order.
void lpc5Correlate(const double* w, double* r) {
    DoublePair lags[6] = {};
    for (int i = 0; i < 64; i += 2) {
        const DoublePair x = loadPair(w + i);
        for (int k = 0; k < 6; ++k) lags[k] = lags[k] + x * loadPair(w + i - k);
    }
    for (int k = 0; k < 6; ++k) r[k] = lags[k][0] + lags[k][1];
}

void lpc3Correlate(const float* b, float* r) {
    FloatQuad lags[4] = {};
    addGroup(b, 0, 0, 32, lags);
    for (int k = 0; k < 4; ++k) r[k] = total(lags[k]);
}

void preFilterScale(const float* x, double* e, double* m, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        e[i] = static_cast<double>(x[i]) / 1.644764842;
        m[i] = static_cast<double>(x[i]) / 28.70646992;
    }
}

const CodecKernels genericKernels = {"generic",     lpc16Correlate, lpc11Sums,     lpc11EdgeSums,
                                     lpc5Correlate, lpc3Correlate,  preFilterScale};

}  // namespace

const CodecKernels& genericCodecKernels() { return genericKernels; }

const CodecKernels* avx2CodecKernels() {
    return kestrava::platform::cpuFeatures().avx2 ? &x86::avx2Kernels : nullptr;
}

const CodecKernels& codecKernels() {
    static const CodecKernels& chosen = kestrava::platform::useAvx2Routines() ? x86::avx2Kernels : genericKernels;
    return chosen;
}

}  // namespace kestrava::codec

#include "codec/CodecKernels.h"

#include "platform/CpuFeatures.h"

#include <cstring>

namespace kestrava::codec {

namespace x86 {
extern const CodecKernels avx2Kernels;
}

namespace {

// Named accumulators, two lags at a time, so that each lane's chain stays in a register and the
// chains of several lanes overlap; every lane still adds its terms in increasing position.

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

struct FloatLanes {
    float c0 = 0.0f, c1 = 0.0f, c2 = 0.0f, c3 = 0.0f;
    float total() const { return ((c0 + c1) + c2) + c3; }
};

// Positions begin..end-1 (begin a multiple of 4, end - begin too) of lags k and k + 1. The lanes are
// copied into locals so that they stay in registers through the loop.
void addLanePair(const float* w, int k, int begin, int end, FloatLanes& a, FloatLanes& b) {
    float a0 = a.c0, a1 = a.c1, a2 = a.c2, a3 = a.c3;
    float b0 = b.c0, b1 = b.c1, b2 = b.c2, b3 = b.c3;
    for (int t = begin; t < end; t += 4) {
        const float* p = w + t - k;
        a0 = a0 + w[t] * p[0];
        a1 = a1 + w[t + 1] * p[1];
        a2 = a2 + w[t + 2] * p[2];
        a3 = a3 + w[t + 3] * p[3];
        b0 = b0 + w[t] * p[-1];
        b1 = b1 + w[t + 1] * p[0];
        b2 = b2 + w[t + 2] * p[1];
        b3 = b3 + w[t + 3] * p[2];
    }
    a = {a0, a1, a2, a3};
    b = {b0, b1, b2, b3};
}

void lpc11Sums(const float* w, std::uint32_t skip, std::uint32_t end, float* r) {
    for (int k = 0; k < 12; k += 2) {
        FloatLanes a, b;
        addLanePair(w, k, (k & ~3) + static_cast<int>(skip), static_cast<int>(end), a, b);
        r[k] = a.total();
        r[k + 1] = b.total();
    }
}

void lpc11EdgeSums(const float* w, float* r) {
    for (int k = 0; k < 12; k += 2) {
        FloatLanes a, b;
        addLanePair(w, k, k & ~3, (k & ~3) + 12, a, b);
        addLanePair(w, k, 308, 320, a, b);
        r[k] = a.total();
        r[k + 1] = b.total();
    }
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
    for (int k = 0; k < 4; k += 2) {
        FloatLanes lagK, lagNext;
        addLanePair(b, k, 0, 32, lagK, lagNext);
        r[k] = lagK.total();
        r[k + 1] = lagNext.total();
    }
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
    return kestrava::cpuFeatures().avx2 ? &x86::avx2Kernels : nullptr;
}

const CodecKernels& codecKernels() {
    static const CodecKernels& chosen = kestrava::useAvx2Routines() ? x86::avx2Kernels : genericKernels;
    return chosen;
}

}  // namespace kestrava::codec

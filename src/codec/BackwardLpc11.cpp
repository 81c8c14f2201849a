/*
 * This builds the 11-tap float predictor for the main channel. correlate() copies the newest
 * history into a zero-guarded frame and tapers both ends with one taper row. It then forms the lag
 * sums r[0..11], and update() passes them to the recursion, which fills coefTable. Once the ring
 * is full, the untapered middle of the sums lives in the history between calls; each call adds
 * edge sums to it and advances it by a one-sample difference.
 */
#include "codec/BackwardLpc11.h"

#include "codec/CodecKernels.h"
#include "codec/Lpc11Recursion.h"

#include <algorithm>
#include <cstring>

namespace kestrava::codec {

namespace {

// This one row supplies both the 8-point rise (entries 0..7) and the 8-point fall (entries
// 24..31).
constexpr std::uint32_t taperRow = 8;

// dst[0..count) = the ring's slots from `start` on, wrapping at ringLength once at most.
inline void copyFromRing(const float* ring, std::uint32_t start, std::uint32_t count, float* dst) {
    // For example, start 310 with count 21 copies slots 310..319, then slots 0..10.
    const std::uint32_t first = std::min(count, BackwardLpc11::ringLength - start);
    std::copy(ring + start, ring + start + first, dst);
    std::copy(ring, ring + (count - first), dst + first);
}

// The same for a fixed count: one copy of known length unless the run wraps.
template <std::uint32_t Count>
inline void copyFromRing(const float* ring, std::uint32_t start, float* dst) {
    // When the run does not wrap, a single copy of compile-time length is made; otherwise the
    // general copy splits it.
    if (start + Count <= BackwardLpc11::ringLength) {
        std::memcpy(dst, ring + start, Count * sizeof(float));
    } else {
        copyFromRing(ring, start, Count, dst);
    }
}

}  // namespace

// The taper bank is converted to float once, entry by entry, so every call tapers with the same
// rounded values.
BackwardLpc11::BackwardLpc11() : analysisFrame{}, coefTable{}, predictionLimit(1.5f), historyScale(128) {
    for (int row = 0; row < taperRows; ++row) {
        for (int column = 0; column < taperColumns; ++column) {
            taperTable[row][column] = static_cast<float>(taperBank[row][column]);
        }
    }
}

void BackwardLpc11::update(ChannelHistory<float>& history) { update(history, codecKernels()); }

void BackwardLpc11::update(ChannelHistory<float>& history, const CodecKernels& kernels) {
    float r[order + 1];
    correlate(history, kernels, r);
    NoLpc11Work none;
    lpc11Recursion(r, coefTable, none);
}

void BackwardLpc11::correlate(ChannelHistory<float>& history, const CodecKernels& kernels, float* r) {
    float* w = analysisFrame + guard;
    // Before the ring fills, n is below 320 and the frame is zero-padded at the front.
    const std::uint32_t n = std::min(history.fillCount, ringLength);
    // A partial frame always marks the carried sums stale, so the first full frame after a reset
    // rebuilds them.
    const bool stale = history.sumsStale || n < ringLength;
    history.sumsStale = stale;
    // Adding ringLength keeps the unsigned subtraction from going below zero. With writePos 5 and
    // n 10, the oldest slot is (5 + 320 - 10) % 320 = 315.
    const std::uint32_t oldest = (history.writePos % ringLength + ringLength - n) % ringLength;

    if (stale) {
        std::fill(w, w + (ringLength - n), 0.0f);
        copyFromRing(history.samples, oldest, n, w + (ringLength - n));
    } else {
        // Steady state: only the positions this call reads (the 21 oldest, the 24 newest).
        copyFromRing<21>(history.samples, oldest, w);
        copyFromRing<ringLength - 296>(history.samples, (oldest + 296) % ringLength, w + 296);
    }

    const float* rise = taperTable[taperRow];
    const float* fall = taperTable[taperRow] + 24;
    // The rise starts at the first real sample, 320 - n. The fall always covers frame positions
    // 312..319.
    for (std::uint32_t j = 0; j < 8; ++j) w[ringLength - n + j] = w[ringLength - n + j] * rise[j];
    for (std::uint32_t j = 0; j < 8; ++j) w[312 + j] = w[312 + j] * fall[j];

    // A partial frame sums over all 320 positions directly; the carried sums are neither used nor
    // updated.
    if (n < ringLength) {
        kernels.lpc11Sums(w, 0, ringLength, r);
    } else {
        float middle[order + 1];
        // With a stale full frame, the middle sums are recomputed from the frame. In steady state,
        // the values carried in middleSums are used instead.
        if (stale) kernels.lpc11Sums(w, 12, 308, middle);
        float edge[order + 1];
        kernels.lpc11EdgeSums(w, edge);
        for (int k = 0; k <= order; ++k) {
            const double m = stale ? static_cast<double>(middle[k]) : history.middleSums[k];
            r[k] = static_cast<float>(m) + edge[k];
            // k rounded down to a multiple of 4, plus 12; for example, k = 5 gives 16. The carry
            // stored for the next call adds the lag product at position 308 and drops the one at
            // this position.
            const int leaving = (k & ~3) + 12;
            const float d = w[308] * w[308 - k] - w[leaving] * w[leaving - k];
            history.middleSums[k] = m + static_cast<double>(d);
        }
        // From here on the carry is valid, so the next full-frame call copies only the edge
        // positions.
        history.sumsStale = false;
    }
}

}  // namespace kestrava::codec

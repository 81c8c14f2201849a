/*
 * This builds the 15-tap double predictor. correlate() fills the frame from the history with
 * fillAnalysisFrame, tapers both ends, and has the kernel compute r[0..15]; the recursion then
 * writes coefTable. Nothing carries between calls, so the result follows from the history alone.
 */
#include "codec/BackwardLpc16.h"

#include "codec/AnalysisFrame.h"
#include "codec/CodecKernels.h"
#include "codec/Lpc16Recursion.h"

#include <algorithm>
#include <cstring>

namespace kestrava::codec {

BackwardLpc16::BackwardLpc16() : analysisFrame{}, coefTable{}, predictionLimit(1.5), historyScale(128) {
    // The taper bank is already double, so it is copied byte for byte.
    std::memcpy(taperTable, taperBank, sizeof taperTable);
}

void BackwardLpc16::update(const ChannelHistory<double>& history) { update(history, codecKernels()); }

void BackwardLpc16::update(const ChannelHistory<double>& history, const CodecKernels& kernels) {
    double r[16];
    correlate(history, kernels, r);
    NoLpc16Work none;
    lpc16Recursion(r, coefTable, none);
}

void BackwardLpc16::correlate(const ChannelHistory<double>& history, const CodecKernels& kernels, double* r) {
    double* x = analysisFrame + guard;
    const std::uint32_t n = fillAnalysisFrame(history, x, ringLength);

    // Taper: a 2e-point window for 16..31 samples, else the 32-point one; rising pass first.
    const int e = (n >= 16 && n <= 31) ? static_cast<int>(n / 2) : 16;
    const double* taper = taperTable[e];
    for (int k = 0; k < 16; ++k) x[ringLength - n + k] = x[ringLength - n + k] * taper[k];
    for (int k = 0; k < 16; ++k) x[112 + k] = x[112 + k] * taper[16 + k];

    kernels.lpc16Correlate(x, r);
}

}  // namespace kestrava::codec

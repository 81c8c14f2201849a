// The codec core's per-sample predictor updates, the main-channel coders (predictor, quantizer and
// reconstruction, one channel) and the per-block pre-filter, in the generic and the AVX2 build, as multiples of real time for one channel at 38,400 samples/s ("x_real_time", shown
// as seconds of audio per second).
// Each benchmark checks afterwards that its build gives the generic build's bits.
#include "codec/BackwardLpc11.h"
#include "codec/BackwardLpc16.h"
#include "codec/BackwardLpc3.h"
#include "codec/BackwardLpc5.h"
#include "codec/CodecKernels.h"
#include "codec/EncoderKernels.h"
#include "codec/PreFilter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

using kestrava::codec::BackwardLpc11;
using kestrava::codec::BackwardLpc16;
using kestrava::codec::BackwardLpc3;
using kestrava::codec::BackwardLpc5;
using kestrava::codec::ChannelHistory;
using kestrava::codec::ChannelRateState;
using kestrava::codec::CodecKernels;
using kestrava::codec::EncoderKernels;
using kestrava::codec::Quantizer;
using kestrava::codec::avx2EncoderKernels;
using kestrava::codec::genericEncoderKernels;
using kestrava::codec::PreFilter;
using kestrava::codec::avx2CodecKernels;
using kestrava::codec::genericCodecKernels;

namespace {

// Samples per second of one channel; reportRealTime divides by it to turn counted samples into
// seconds of audio.
constexpr double codecRate = 38400.0;

// Returns the generic kernel set, or avx2CodecKernels() for the AVX2 build; every caller treats a
// null result as a processor without AVX2 and skips.
const CodecKernels* kernelsFor(bool avx2) { return avx2 ? avx2CodecKernels() : &genericCodecKernels(); }

// A low-pass noise signal, reconstruction-like.
const std::vector<double>& signal() {
    // Built once on first use and shared by every benchmark: 8192 samples of one-pole low-passed
    // Gaussian noise, y = 0.97*y + n, from a fixed seed so each build and each check sees the same
    // input.
    static const std::vector<double> s = [] {
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0.0, 0.05);
        std::vector<double> v(8192);
        double y = 0.0;
        for (double& x : v) x = y = 0.97 * y + noise(random);
        return v;
    }();
    return s;
}

template <class T>
void push(ChannelHistory<T>& h, std::uint32_t ring, std::uint32_t i, bool filling) {
    // The index wraps at 8192 with & 8191, so i = 8200 writes signal sample 8; writePos wraps at
    // ring, the length each predictor's benchmark passes.
    h.samples[h.writePos] = static_cast<T>(signal()[i & 8191]);
    h.writePos = (h.writePos + 1) % ring;
    // With filling set the count is left where it stands, so a history prefilled below a full
    // frame stays below it however many samples follow.
    if (!filling) ++h.fillCount;
}

void reportRealTime(benchmark::State& state, double samplesPerIteration) {
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * samplesPerIteration / codecRate, benchmark::Counter::kIsRate);
}

// `filling`: the count stays below a full frame (the samples right after a reset).
template <class Predictor, class T>
void BM_Update(benchmark::State& state, bool avx2, std::uint32_t ring, std::uint32_t fill, bool filling) {
    const CodecKernels* kernels = kernelsFor(avx2);
    if (kernels == nullptr) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    auto lpc = std::make_unique<Predictor>();
    auto history = std::make_unique<ChannelHistory<T>>();
    std::uint32_t i = 0;
    // Prefill always counts, so fillCount equals fill afterwards and writePos is fill % ring; for
    // BackwardLpc16, 200 samples into a ring of 128 leave writePos at 72.
    for (; i < fill; ++i) push(*history, ring, i, false);
    // Keep the starting point for the check below.
    auto checkLpc = std::make_unique<Predictor>(*lpc);
    auto checkHistory = std::make_unique<ChannelHistory<T>>(*history);
    const std::uint32_t start = i;

    for (auto _ : state) {
        // Each step updates from the history as it stands and only then adds one sample, one
        // update per sample as the counter of 1.0 below assumes.
        lpc->update(*history, *kernels);
        benchmark::DoNotOptimize(lpc->coefTable);
        push(*history, ring, i++, filling);
    }
    reportRealTime(state, 1.0);

    auto reference = std::make_unique<Predictor>(*checkLpc);
    auto referenceHistory = std::make_unique<ChannelHistory<T>>(*checkHistory);
    // 512 steps in lock-step from identical copies, the chosen build and the generic build each
    // with its own predictor and history; in the generic benchmark the generic build is compared
    // with itself.
    for (std::uint32_t j = start; j < start + 512; ++j) {
        checkLpc->update(*checkHistory, *kernels);
        reference->update(*referenceHistory, genericCodecKernels());
        // A byte comparison of the coefficient tables, so any bit of difference fails the
        // benchmark, even where the values compare equal as numbers.
        if (std::memcmp(checkLpc->coefTable, reference->coefTable, sizeof reference->coefTable) != 0) {
            state.SkipWithError("build differs from the generic build");
            return;
        }
        push(*checkHistory, ring, j, filling);
        push(*referenceHistory, ring, j, filling);
    }
}

// One main channel of the double (versions 1-2) or float (version 3) generation, coded block by block
// (408 samples, a 192 kHz block) after its ring has filled.
template <class Predictor, class T>
struct MainChannel {
    static constexpr std::uint32_t block = 408;
    std::unique_ptr<Predictor> lpc = std::make_unique<Predictor>();
    std::unique_ptr<ChannelHistory<T>> history = std::make_unique<ChannelHistory<T>>();
    std::unique_ptr<Quantizer<T, 1>> quantizer = std::make_unique<Quantizer<T, 1>>();
    ChannelRateState<T> rate{0, static_cast<T>(0.05), 2, 0};
    // Output buffers of one block, rewritten by each call; BM_MainCoder compares codes and
    // reconstruction of two channels after the same blocks.
    std::vector<std::int32_t> codes = std::vector<std::int32_t>(block);
    std::vector<T> steps = std::vector<T>(block);
    std::vector<float> reconstruction = std::vector<float>(block);

    float code(const EncoderKernels& k, std::uint32_t blockIndex) {
        float x[block];
        // Block blockIndex starts at blockIndex * 408 and wraps at 8192: block 20 starts at 8160,
        // and its last 376 samples come from the start of the signal.
        for (std::uint32_t i = 0; i < block; ++i) x[i] = static_cast<float>(signal()[(blockIndex * block + i) & 8191]);
        if constexpr (std::is_same_v<T, double>) {
            return k.codeMainDouble(*lpc, *history, rate, *quantizer, x, block, codes.data(), steps.data(),
                                    reconstruction.data(), *k.core);
        } else {
            return k.codeMainFloat(*lpc, *history, rate, *quantizer, x, block, codes.data(), steps.data(),
                                   reconstruction.data(), *k.core);
        }
    }
};

template <class Predictor, class T>
void BM_MainCoder(benchmark::State& state, bool avx2) {
    const EncoderKernels* kernels = avx2 ? avx2EncoderKernels() : &genericEncoderKernels();
    if (kernels == nullptr) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    MainChannel<Predictor, T> channel;
    std::uint32_t b = 0;
    // Two blocks are coded untimed first, and b continues from 2 so the timed loop moves on
    // through the signal block by block.
    for (; b < 2; ++b) channel.code(*kernels, b);
    for (auto _ : state) {
        benchmark::DoNotOptimize(channel.code(*kernels, b++));
        benchmark::DoNotOptimize(channel.codes.data());
    }
    reportRealTime(state, MainChannel<Predictor, T>::block);

    // Fresh channels for the check, so both start from the same state rather than the timed
    // channel's; after each of four blocks any differing code or reconstructed float fails.
    MainChannel<Predictor, T> mine, reference;
    for (std::uint32_t j = 0; j < 4; ++j) {
        mine.code(*kernels, j);
        reference.code(genericEncoderKernels(), j);
        if (mine.codes != reference.codes || mine.reconstruction != reference.reconstruction) {
            state.SkipWithError("build differs from the generic build");
            return;
        }
    }
}

void BM_PreFilter(benchmark::State& state, bool avx2) {
    const CodecKernels* kernels = kernelsFor(avx2);
    if (kernels == nullptr) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    constexpr std::uint32_t block = 408;
    std::vector<float> input(block), samples(block);
    // A sine stepping 0.9 radian per sample on top of the first 408 samples of the shared noise.
    for (std::uint32_t i = 0; i < block; ++i) input[i] = static_cast<float>(std::sin(i * 0.9) * 0.5 + signal()[i]);
    PreFilter filter;
    for (auto _ : state) {
        // process works in place, so the input is restored before every call, while the filter's
        // own state carries on from call to call.
        std::memcpy(samples.data(), input.data(), block * sizeof(float));
        filter.process(samples.data(), block, *kernels);
        benchmark::DoNotOptimize(samples.data());
    }
    reportRealTime(state, block);

    PreFilter a, b;
    std::vector<float> sa = input, sb = input;
    a.process(sa.data(), block, *kernels);
    b.process(sb.data(), block, genericCodecKernels());
    if (std::memcmp(sa.data(), sb.data(), block * sizeof(float)) != 0) state.SkipWithError("build differs from the generic build");
}

// Arguments after avx2: ring length, samples prefilled, and filling; each prefill exceeds its ring
// except in the filling case.
void BM_Lpc16(benchmark::State& state, bool avx2) { BM_Update<BackwardLpc16, double>(state, avx2, 128, 200, false); }
void BM_Lpc11(benchmark::State& state, bool avx2) { BM_Update<BackwardLpc11, float>(state, avx2, 320, 400, false); }
// 300 samples into a ring of 320 with filling set, so fillCount stays at 300, below the ring
// length, for every timed update.
void BM_Lpc11Filling(benchmark::State& state, bool avx2) { BM_Update<BackwardLpc11, float>(state, avx2, 320, 300, true); }
void BM_Lpc5(benchmark::State& state, bool avx2) { BM_Update<BackwardLpc5, double>(state, avx2, 64, 100, false); }
void BM_Lpc3(benchmark::State& state, bool avx2) { BM_Update<BackwardLpc3, float>(state, avx2, 32, 50, false); }
void BM_DoubleCoder(benchmark::State& state, bool avx2) { BM_MainCoder<BackwardLpc16, double>(state, avx2); }
void BM_FloatCoder(benchmark::State& state, bool avx2) { BM_MainCoder<BackwardLpc11, float>(state, avx2); }

}  // namespace

BENCHMARK_CAPTURE(BM_Lpc16, generic, false);
BENCHMARK_CAPTURE(BM_Lpc16, avx2, true);
BENCHMARK_CAPTURE(BM_Lpc11, generic, false);
BENCHMARK_CAPTURE(BM_Lpc11, avx2, true);
BENCHMARK_CAPTURE(BM_Lpc11Filling, generic, false);
BENCHMARK_CAPTURE(BM_Lpc11Filling, avx2, true);
BENCHMARK_CAPTURE(BM_Lpc5, generic, false);
BENCHMARK_CAPTURE(BM_Lpc5, avx2, true);
BENCHMARK_CAPTURE(BM_Lpc3, generic, false);
BENCHMARK_CAPTURE(BM_Lpc3, avx2, true);
BENCHMARK_CAPTURE(BM_DoubleCoder, generic, false);
BENCHMARK_CAPTURE(BM_DoubleCoder, avx2, true);
BENCHMARK_CAPTURE(BM_FloatCoder, generic, false);
BENCHMARK_CAPTURE(BM_FloatCoder, avx2, true);
BENCHMARK_CAPTURE(BM_PreFilter, generic, false);
BENCHMARK_CAPTURE(BM_PreFilter, avx2, true);

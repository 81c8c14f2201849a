// Coding one block (2040 records at 192 kHz: 408 samples per channel at 38,400/s) with the encoder of
// each codec version, rate control included, in the generic and the AVX2 build, as a multiple of real
// time ("x_real_time": seconds of audio per wall-clock second; the worker thread codes in parallel). Afterwards each build's codes of a fixed run are
// checked against the generic build's.
#include "codec/CodecSession.h"
#include "logging/EngineSettings.h"
#include "logging/InstanceLog.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>


using kestrava::codec::CodecSession;
using kestrava::codec::EncoderKernels;
using kestrava::codec::avx2EncoderKernels;
using kestrava::codec::genericEncoderKernels;

namespace {

// Each of the three channel planes spans 8192 entries; only the first 408 of each are filled with
// input.
constexpr std::uint32_t stride = 8192;
constexpr std::uint32_t blockLength = 408;
// 2040 / 192000 s, which is 10.625 ms of audio per block.
constexpr double blockSeconds = 2040.0 / 192000.0;

struct Buffers {
    std::vector<float> planes = std::vector<float>(3 * stride);
    std::vector<float> input = std::vector<float>(3 * stride);
    std::vector<std::int32_t> codes = std::vector<std::int32_t>(3 * stride);
    std::vector<float> reconstruction = std::vector<float>(3 * stride);

    // Fixed seed 11, so every Buffers holds the same input and the two runs compared in
    // BM_EncodeBlock code identical blocks.
    Buffers() {
        std::mt19937 random(11);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (int c = 0; c < 3; ++c) {
            float y = 0.0f;
            for (std::uint32_t i = 0; i < blockLength; ++i) {
                y = 0.9f * y + noise(random);
                // Each channel is one-pole noise, y = 0.9*y + n, plus a sine stepping 0.16 radian
                // per sample with phase offset c, so the three channels differ.
                input[c * stride + i] = y + 0.3f * static_cast<float>(std::sin(0.16 * i + c));
            }
        }
    }
};

const EncoderKernels* kernelsFor(bool avx2) { return avx2 ? avx2EncoderKernels() : &genericEncoderKernels(); }

// Codes `blocks` blocks of the fixed input and returns all codes.
std::vector<std::int32_t> run(kestrava::logging::InstanceLog& log, const kestrava::logging::EngineSettings& engine, int version, const EncoderKernels& kernels, int blocks) {
    // Same settings as the timed session in BM_EncodeBlock.
    CodecSession session(&log, engine, {version, 384, false, false, 1, 0}, kernels);
    Buffers b;
    std::vector<std::int32_t> all;
    for (int k = 0; k < blocks; ++k) {
        // planes is copied from input before every block, so each block codes the same samples
        // whatever code leaves in planes.
        b.planes = b.input;
        const auto coded = session.code(b.planes.data(), b.codes.data(), blockLength, b.reconstruction.data());
        // The rate update feeds each block's estimated frame size back into the session, so later
        // codes depend on earlier blocks and runs can match only block for block.
        session.rateUpdate(blockLength, CodecSession::estimatedFrameBytes(b.codes.data(), blockLength, coded.thirdSilent()),
                           coded);
        // All 3 × 8192 entries of codes are appended per block, not only the 408 per channel just
        // coded.
        all.insert(all.end(), b.codes.begin(), b.codes.end());
    }
    return all;
}

void BM_EncodeBlock(benchmark::State& state, int version, bool avx2) {
    const EncoderKernels* kernels = kernelsFor(avx2);
    if (kernels == nullptr) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    kestrava::logging::InstanceLog log;
    const kestrava::logging::EngineSettings engine;
    CodecSession session(&log, engine, {version, 384, false, false, 1, 0}, *kernels);
    Buffers b;
    for (auto _ : state) {
        b.planes = b.input;
        const auto coded = session.code(b.planes.data(), b.codes.data(), blockLength, b.reconstruction.data());
        session.rateUpdate(blockLength, CodecSession::estimatedFrameBytes(b.codes.data(), blockLength, coded.thirdSilent()),
                           coded);
        benchmark::DoNotOptimize(b.codes.data());
    }
    // With UseRealTime the rate is per wall-clock second: iterations × 10.625 ms of audio over the
    // elapsed time.
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockSeconds, benchmark::Counter::kIsRate);
    // Checked only for the AVX2 build: two fresh sessions code four blocks each, and the whole
    // code sequences must be equal.
    if (avx2 && run(log, engine, version, *kernels, 4) != run(log, engine, version, genericEncoderKernels(), 4)) {
        state.SkipWithError("build differs from the generic build");
    }
}

}  // namespace

// One generic and one AVX2 entry per codec version 0 to 3.
BENCHMARK_CAPTURE(BM_EncodeBlock, v0_generic, 0, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodeBlock, v0_avx2, 0, true)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodeBlock, v1_generic, 1, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodeBlock, v1_avx2, 1, true)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodeBlock, v2_generic, 2, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodeBlock, v2_avx2, 2, true)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodeBlock, v3_generic, 3, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodeBlock, v3_avx2, 3, true)->UseRealTime();

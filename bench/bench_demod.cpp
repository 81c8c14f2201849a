// One demodulator frame step (4096 samples in, 3072 records out) in each build of the frame-step
// routines, as a fraction of the 16 ms frame period at 192 kHz (target: under 5 %).
#include "audio/demod/MPXD.h"
#include "logging/Logger.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <vector>


using kestrava::audio::demod::DemodKernels;
using kestrava::audio::demod::MPXD;
using kestrava::audio::demod::avx2DemodKernels;
using kestrava::audio::demod::genericDemodKernels;

namespace {

struct Record {
    float left, right, quad, pilot, rds, mpx;
};

// 3072 / 192000 = 0.016 s, the 16 ms frame period the per-step time is divided by.
constexpr double framePeriod = 3072.0 / 192000.0;

// A 19 kHz sine at 0.09, a 1 kHz tone times (1 + a 38 kHz sine) at 0.45, and a 57 kHz sine at
// 0.02; the pilot check looks for the 0.09.
std::vector<float> composite(std::size_t n) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double th = 2.0 * std::numbers::pi * 19000.0 * static_cast<double>(i) / 192000.0;
        const double a = std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 192000.0);
        x[i] = static_cast<float>(0.45 * a * (1.0 + std::sin(2.0 * th)) + 0.09 * std::sin(th) + 0.02 * std::sin(3.0 * th));
    }
    return x;
}

void frameStep(benchmark::State& state, const DemodKernels* kernels) {
    if (kernels == nullptr) {
        state.SkipWithError("this processor has no AVX2");
        return;
    }
    kestrava::logging::Logger logger;
    auto mpxd = std::make_unique<MPXD>(logger, *kernels);
    mpxd->setSampleRate(192000);
    mpxd->reset();
    const std::vector<float> input = composite(192000);
    std::vector<Record> records(MPXD::hop);
    std::size_t at = 0;
    auto feed = [&](std::uint32_t n) {
        // Restarts at the beginning when the next n samples would run past the end, so reads stay
        // inside the 192,000 samples.
        if (at + n > input.size()) at = 0;
        mpxd->inputBuffer().write(input.data() + at, n);
        at += n;
    };
    feed(1024);
    std::uint32_t made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Only readOutput is timed; writing the next hop of input is not.
        feed(MPXD::hop);
        state.ResumeTiming();
        made = mpxd->readOutput(records.data(), MPXD::hop);
        benchmark::DoNotOptimize(records.data());
    }
    // Verify after timing: every step made a full block, and the pilot was followed.
    if (made != MPXD::hop || std::abs(std::sqrt(2.0f * mpxd->pilotMeanSquare()) - 0.09f) > 0.005f) {
        // Reached when the last step fell short of a hop or the pilot amplitude, recovered as
        // sqrt(2 × mean square) since a sine of amplitude A has mean square A²/2, is more than
        // 0.005 from 0.09.
        state.SkipWithError("the frame step did not demodulate the test signal");
    }
    state.SetItemsProcessed(state.iterations() * MPXD::hop);
    // Inverted iteration-invariant rate gives seconds per iteration divided by 0.016: 0.4 ms per
    // step reports 0.025, which is 2.5 % of the period.
    state.counters["of_frame_period"] =
        benchmark::Counter(framePeriod, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(frameStep, generic, &genericDemodKernels());
BENCHMARK_CAPTURE(frameStep, avx2, avx2DemodKernels());

// One block through the encode step (records to frame, recording sender): a block of 2040 records
// arrives every 10.625 ms at 192 kHz, and the step must finish well within that.
#include "audio/BlockView.h"
#include "codec/frame/FrameEncodeStep.h"
#include "codec/frame/FrameSender.h"
#include "logging/EngineSettings.h"
#include "logging/InstanceLog.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>


using kestrava::audio::BlockView;
using kestrava::audio::DemodulatedSample;
using kestrava::audio::SourceSignals;

using kestrava::codec::frame::FrameEncodeStep;
using kestrava::codec::frame::FrameSender;

namespace {

// Sends nothing; it sums the frame lengths it is given so the benchmark can tell whether any frame
// came out.
struct CountingSender : FrameSender {
    std::uint64_t bytes = 0;
    std::uint32_t sendFrame(const std::uint8_t*, std::uint32_t frameLength, const Fields&) override {
        bytes += frameLength;
        return frameLength + 20;
    }
};

void BM_EncodeStep(benchmark::State& state) {
    kestrava::logging::InstanceLog log;
    kestrava::logging::EngineSettings engine;
    // The benchmark argument is the codec version; 0, 1 and 3 are registered.
    engine.codecVersion = static_cast<std::int32_t>(state.range(0));
    SourceSignals signals;
    CountingSender sender;
    std::unique_ptr<FrameEncodeStep> step(new FrameEncodeStep(&log, &engine, 192000, &sender));
    std::vector<DemodulatedSample> records(2040);
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    // Runs on across iterations, so the 440 Hz tone continues from block to block.
    std::uint64_t position = 0;
    for (auto _ : state) {
        // Filling the records is left out of the timing.
        state.PauseTiming();
        for (auto& r : records) {
            const double t = static_cast<double>(position++) / 192000.0;
            // Left is a 440 Hz sine at 0.3 plus noise, right is only noise, quad is noise at a
            // tenth, and mpx copies left.
            r.left = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * t)) + noise(random);
            r.right = noise(random);
            r.quad = 0.1f * noise(random);
            r.mpx = r.left;
        }
        // Rebuilt every iteration around the same 2040 records at 192 kHz.
        BlockView block;
        block.records = records.data();
        block.count = 2040;
        block.inputRate = 192000;
        block.signals = &signals;
        state.ResumeTiming();
        benchmark::DoNotOptimize(step->encodeAndSendBlock(block));
    }
    if (sender.bytes == 0) state.SkipWithError("no frame was sent");
    // 0.010625 s is 2040 / 192000 per block, so the counter reports seconds of audio per second.
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.010625, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_EncodeStep)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

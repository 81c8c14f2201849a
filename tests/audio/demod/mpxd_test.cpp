// The whole demodulator on synthetic composite signals whose parts are known exactly.
#include "DemodTestSupport.h"
#include "audio/demod/MPXD.h"
#include "platform/RealFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

using kestrava::audio::demod::DemodKernels;
using kestrava::audio::demod::MPXD;
using kestrava::audio::demod::avx2DemodKernels;
using kestrava::audio::demod::demodKernels;
using kestrava::audio::demod::genericDemodKernels;

namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;

// x = 0.45·a·(1 + sin 2θ) + 0.09·sin θ + 0.04·b·(sin 3θ or cos 3θ), θ the 19 kHz pilot phase,
// a a 1 kHz and b an 800 Hz tone: left = 0.9·a, right = 0, RDS = 0.02·b, no quadrature part.
struct Composite {
    Composite(std::uint32_t rate, bool rdsInQuadrature, double pilotHz = 19000.0)
        : rate(rate), rdsInQuadrature(rdsInQuadrature), pilotHz(pilotHz) {}

    // The pilot phase in radians at sample n, 0.3 at n = 0; the pilot is 0.09 · sin θ, the stereo
    // carrier sin 2θ and the RDS carrier 3θ.
    double theta(std::uint64_t n) const { return twoPi * pilotHz * static_cast<double>(n) / rate + 0.3; }
    double a(std::uint64_t n) const { return std::sin(twoPi * 1000.0 * static_cast<double>(n) / rate); }
    double b(std::uint64_t n) const { return std::sin(twoPi * 800.0 * static_cast<double>(n) / rate); }
    float sample(std::uint64_t n) const {
        const double th = theta(n);
        // The flag picks the RDS carrier; cos 3θ is the case rdsQuadrature must report as true.
        const double rds = rdsInQuadrature ? std::cos(3.0 * th) : std::sin(3.0 * th);
        // Rounded to float once here; each record's mpx field must equal this exact float.
        return static_cast<float>(0.45 * a(n) * (1.0 + std::sin(2.0 * th)) + 0.09 * std::sin(th) + 0.04 * b(n) * rds);
    }
    std::vector<float> samples(std::size_t count) const {
        std::vector<float> x(count);
        for (std::size_t n = 0; n < count; ++n) x[n] = sample(n);
        return x;
    }

    std::uint32_t rate;
    bool rdsInQuadrature;
    double pilotHz;
};

// Difference a − b wrapped into [-0.5, 0.5) cycles: for a = 0.95 and b = 0.05, 0.9 − floor(1.4) =
// −0.1.
double cycleDistance(double a, double b) { return a - b - std::floor(a - b + 0.5); }

// A demodulator set up for a rate, fed like its owner feeds it.
struct Demodulation {
    // The LoggedConfig gets the same rate; the rate must be accepted by setSampleRate, and reset
    // follows it.
    explicit Demodulation(std::uint32_t rate, const DemodKernels& kernels = demodKernels())
        : logged(static_cast<int>(rate)), mpxd(std::make_unique<MPXD>(logged.config.log.logger, kernels)) {
        EXPECT_TRUE(mpxd->setSampleRate(rate));
        mpxd->reset();
    }

    // Appends the samples in 1024-sample chunks and takes every block of records there is.
    std::vector<Record> run(const std::vector<float>& composite) {
        std::vector<Record> records;
        std::vector<Record> block(MPXD::hop);
        // Chunks of 1024 samples, the last one shorter when the size is not a multiple of 1024.
        for (std::size_t at = 0; at < composite.size(); at += 1024) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(1024, composite.size() - at));
            mpxd->inputBuffer().write(composite.data() + at, n);
            // A frame step needs frameLength samples waiting; each readOutput call here does one
            // step and takes up to hop records. With frames10 = 31,744 samples this gives ten
            // steps, and the last 1024 samples stay waiting.
            while (mpxd->inputBuffer().available() >= MPXD::frameLength) {
                const std::uint32_t got = mpxd->readOutput(block.data(), MPXD::hop);
                records.insert(records.end(), block.begin(), block.begin() + got);
            }
        }
        return records;
    }

    // Must stay declared before mpxd: members are built in declaration order and mpxd's
    // constructor takes this object's logger.
    LoggedConfig logged;
    std::unique_ptr<MPXD> mpxd;
};

void expectDemodulated(const Composite& signal, const std::vector<Record>& records, const std::vector<float>& input,
                       std::size_t from) {
    // More than 6000 records must lie past from, so a short run cannot pass with only a few
    // checks.
    ASSERT_GT(records.size(), from + 6000);
    for (std::size_t n = from; n < records.size(); ++n) {
        const Record& r = records[n];
        ASSERT_NEAR(r.left, 0.9 * signal.a(n), 1e-4) << "record " << n;
        ASSERT_NEAR(r.right, 0.0, 1e-4) << "record " << n;
        ASSERT_NEAR(r.rds, 0.02 * signal.b(n), 1e-4) << "record " << n;
        // The pilot field, in cycles, is compared with θ one sample ahead, to within 3e-4 cycles
        // of wrapped distance.
        ASSERT_LT(std::abs(cycleDistance(r.pilot, signal.theta(n + 1) / twoPi)), 3e-4) << "record " << n;
        // Record n must carry input sample n bit for bit, which ties each record to the input
        // sample of the same index.
        ASSERT_EQ(std::memcmp(&r.mpx, &input[n], sizeof(float)), 0) << "record " << n;
        // The quadrature part is checked only from 1024 records past from, with a looser 1.5e-3
        // bound.
        if (n >= from + 1024) {
            ASSERT_NEAR(r.quad, 0.0, 1.5e-3) << "record " << n;
        }
    }
}

// 10 · 3072 + 1024 = 31,744 samples: step k reads samples 3072k to 3072k + 4095, so step 9 ends
// exactly at the last one.
constexpr std::size_t frames10 = 10 * MPXD::hop + 1024;

}  // namespace

TEST(MPXD, SeparatesLeftRightPilotAndRdsAtBothRates) {
    for (const std::uint32_t rate : {192000u, 176400u}) {
        for (const bool quadrature : {false, true}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, RDS on " << (quadrature ? "cos" : "sin") << " 3θ");
            const Composite signal(rate, quadrature);
            const std::vector<float> input = signal.samples(frames10);
            Demodulation demod(rate);
            const std::vector<Record> records = demod.run(input);
            EXPECT_EQ(records.size(), 10u * MPXD::hop);
            // The first hop of records, from the first frame step, is left unchecked.
            expectDemodulated(signal, records, input, MPXD::hop);
            EXPECT_EQ(demod.mpxd->rdsQuadrature(), quadrature);
            // A sine of amplitude A has mean square A²/2, so sqrt(2 · mean square) recovers the
            // pilot's 0.09.
            EXPECT_NEAR(std::sqrt(2.0f * demod.mpxd->pilotMeanSquare()), 0.09f, 0.001f);
        }
    }
}

TEST(MPXD, FrameStepsTakeOneFrameOf4096AndAdvanceBy3072) {
    const struct {
        std::uint32_t waiting;
        std::uint32_t leftAfter[3];
    } cases[] = {{4095, {4095, 4095, 4095}}, {4096, {1024, 1024, 1024}}, {10000, {6928, 3856, 3856}}};
    for (const auto& c : cases) {
        Demodulation demod(192000);
        const std::vector<float> input = Composite(192000, false).samples(c.waiting);
        demod.mpxd->inputBuffer().write(input.data(), c.waiting);
        for (int call = 0; call < 3; ++call) {
            demod.mpxd->processFrames();
            // Samples consumed divided by hop gives the steps taken; every output ring must hold
            // exactly one hop per step.
            const std::uint32_t steps = (c.waiting - c.leftAfter[call]) / MPXD::hop;
            SCOPED_TRACE(testing::Message() << c.waiting << " waiting, call " << call);
            EXPECT_EQ(demod.mpxd->inputBuffer().available(), c.leftAfter[call]);
            for (MPXD::Ring* ring :
                 {&demod.mpxd->leftReconstructionBuffer(), &demod.mpxd->rightReconstructionBuffer(),
                  &demod.mpxd->pilotOutputBuffer(), &demod.mpxd->rdsReconstructionBuffer(),
                  &demod.mpxd->quadReconstructionBuffer()}) {
                EXPECT_EQ(ring->available(), steps * MPXD::hop) << ring->getName();
            }
        }
        // The composite field holds the raw first 3072 samples of the latest frame.
        const std::uint32_t steps = (c.waiting - c.leftAfter[2]) / MPXD::hop;
        // After steps frames the field holds input from (steps − 1) · 3072 on; with no step it
        // keeps its initial values, checked at its first two entries.
        if (steps > 0) {
            const float* raw = demod.mpxd->mpxSamples();
            for (std::uint32_t i = 0; i < MPXD::hop; ++i) ASSERT_EQ(raw[i], input[(steps - 1) * MPXD::hop + i]) << i;
        } else {
            EXPECT_EQ(demod.mpxd->mpxSamples()[0], 1.0f);
            EXPECT_EQ(demod.mpxd->mpxSamples()[1], 0.0f);
        }
    }
}

TEST(MPXD, ReadOutputTakesAtMostTheMaximumAndAtMost3072) {
    Demodulation demod(192000);
    // 7168 samples: 4096 for the first step plus 3072 for a second.
    const std::vector<float> input = Composite(192000, false).samples(2 * MPXD::hop + 1024);
    demod.mpxd->inputBuffer().write(input.data(), static_cast<std::uint32_t>(input.size()));
    // A call runs a step whenever a frame waits, even with records still pending, and returns at
    // most the maximum and at most 3072.
    std::vector<Record> block(5000);
    EXPECT_EQ(demod.mpxd->readOutput(block.data(), 1000), 1000u);  // one frame step, 1000 taken
    EXPECT_EQ(demod.mpxd->readOutput(block.data(), 5000), 3072u);  // a second step: 5144 waiting
    EXPECT_EQ(demod.mpxd->readOutput(block.data(), 5000), 2072u);  // no input left for a step
    EXPECT_EQ(demod.mpxd->readOutput(block.data(), 5000), 0u);
}

TEST(MPXD, AFrameThatDoesNotFitEveryRingGoesIntoNoneAndResets) {
    Demodulation demod(192000);
    MPXD& mpxd = *demod.mpxd;
    const std::vector<float> input = Composite(192000, false).samples(64 * MPXD::hop + 1024);
    std::uint32_t fed = 0;
    auto step = [&] {
        // The first write adds 1024 so the first step sees a full 4096-sample frame; each later
        // write adds one hop, enough for exactly one more step.
        mpxd.inputBuffer().write(input.data() + fed, MPXD::hop + (fed == 0 ? 1024 : 0));
        fed += MPXD::hop + (fed == 0 ? 1024 : 0);
        mpxd.processFrames();
    };
    // After 61 steps each ring holds 61 · 3072 = 187,392 samples.
    for (int f = 0; f < 61; ++f) step();
    std::vector<float> taken(MPXD::hop);
    // Taking one hop from left alone leaves it one hop behind the other rings.
    mpxd.leftReconstructionBuffer().readSliding(taken.data(), MPXD::hop, MPXD::hop);  // left alone has room
    step();
    EXPECT_EQ(mpxd.rightReconstructionBuffer().available(), 62u * MPXD::hop);
    step();  // 190,464 pending in right, RDS and quadrature: no room for another frame
    for (MPXD::Ring* ring : {&mpxd.leftReconstructionBuffer(), &mpxd.rightReconstructionBuffer(),
                             &mpxd.pilotOutputBuffer(), &mpxd.rdsReconstructionBuffer(),
                             &mpxd.quadReconstructionBuffer()}) {
        // The refused frame goes into no ring, and every ring restarts with both counts at zero,
        // including left, which had room.
        EXPECT_EQ(ring->getWriteCount(), 0u) << ring->getName();
        EXPECT_EQ(ring->getReadCount(), 0u) << ring->getName();
    }
    demod.logged.sink->waitFor("Demodulator reset", 2);  // set-up, then the refusal
    const auto texts = demod.logged.sink->texts();
    auto logged = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
    // The log must name the RDS ring as lacking room and must not name left.
    EXPECT_TRUE(logged("Buffer too full: cannot write 4096 samples in sliding window @ MPXD.rdsReconstructionBuffer"));
    EXPECT_FALSE(logged("Buffer too full: cannot write 4096 samples in sliding window @ MPXD.leftReconstructionBuffer"));
    step();
    // After the reset one step puts a single hop into each ring again.
    EXPECT_EQ(mpxd.leftReconstructionBuffer().available(), MPXD::hop);
    EXPECT_EQ(mpxd.quadReconstructionBuffer().available(), MPXD::hop);
    EXPECT_EQ(mpxd.pilotOutputBuffer().available(), MPXD::hop);
}

TEST(MPXD, ANotANumberInACleanSignalIsForgottenWithinTwoFrames) {
    const Composite signal(192000, false);
    std::vector<float> input = signal.samples(frames10 + 2 * MPXD::hop);
    // Index 9716: frame 2 spans 6144 to 10239 and frame 3 spans 9216 to 13311, and both contain
    // it.
    const std::size_t bad = 3 * MPXD::hop + 500;  // read by frames 2 and 3
    input[bad] = std::numeric_limits<float>::quiet_NaN();
    Demodulation demod(192000);
    const std::vector<Record> records = demod.run(input);
    EXPECT_TRUE(std::isnan(records[bad].left));
    // Frame 4 still adds onto frame 3's pending tail; two frames after it all is clean again.
    input[bad] = signal.sample(bad);
    // Checks start at record 21,504; the run makes 12 steps and so 36,864 records, enough past the
    // 6000 required.
    expectDemodulated(signal, records, input, 7 * MPXD::hop);
    // The tracker's level is finite again, so the NaN has not stayed in its state.
    EXPECT_TRUE(std::isfinite(demod.mpxd->pilotMeanSquare()));
}

TEST(MPXD, RatesOutsideTheSupportedRangeAreRefused) {
    Demodulation demod(192000);
    // Zero, the rates one outside each bound, and a rate near the top of the unsigned range are
    // all refused.
    for (const std::uint32_t rate : {0u, 38399u, 384001u, 4000000000u}) {
        EXPECT_FALSE(demod.mpxd->setSampleRate(rate)) << rate;
        EXPECT_EQ(demod.mpxd->audioMask().sampleRate, 192000u) << rate;
        // The pilot step stays 2π · 19000 / 192000 ≈ 0.6217736 rad per sample, the value for the
        // kept rate.
        EXPECT_EQ(demod.mpxd->pilotTracker().pilotNominalIncrement, 0.6217736f) << rate;
    }
    demod.logged.sink->waitFor("Demodulator: sample rate 0 Hz refused (accepted: 38400 to 384000 Hz), keeping 192000 Hz");
    // Both bounds are accepted, and the pilot mask's pass band must then start at an index of at
    // most 4096.
    for (const std::uint32_t rate : {38400u, 384000u}) {
        EXPECT_TRUE(demod.mpxd->setSampleRate(rate)) << rate;
        EXPECT_EQ(demod.mpxd->pilotMask().sampleRate, rate);
        EXPECT_LE(demod.mpxd->pilotMask().passStart, 4096u);
    }
}

TEST(MPXD, WithoutATransformPlanNoRecordsAreMadeAndInputStillFlows) {
    // Withholding is switched on only while the demodulator is built.
    kestrava::platform::RealFft::withholdPlanForTesting(12, true);
    Demodulation demod(192000);
    kestrava::platform::RealFft::withholdPlanForTesting(12, false);
    EXPECT_FALSE(demod.mpxd->transformsAvailable());
    const std::vector<Record> records = demod.run(Composite(192000, false).samples(frames10));
    EXPECT_TRUE(records.empty());
    // Input is still consumed frame by frame, so fewer than frameLength samples are left waiting.
    EXPECT_LT(demod.mpxd->inputBuffer().available(), MPXD::frameLength);
    demod.logged.sink->waitFor("Demodulator: no 4096-point FFT plan, unable to demodulate");
    const auto texts = demod.logged.sink->texts();
    // The missing-plan message must be the first text logged, ahead of every other set-up message.
    EXPECT_EQ(texts.front(), "Demodulator: no 4096-point FFT plan, unable to demodulate");
}

TEST(MPXD, BothBuildsGiveIdenticalRecords) {
    const DemodKernels* avx2 = avx2DemodKernels();
    if (avx2 == nullptr) GTEST_SKIP() << "no AVX2 on this processor; the generic run covers the reference";
    // A clean composite plus noise and a stretch of silence, at both rates.
    for (const std::uint32_t rate : {192000u, 176400u}) {
        // RDS on the quadrature carrier, noise seeded by the rate, and samples 15,360 to 18,431
        // set to zero.
        std::vector<float> input = Composite(rate, true).samples(frames10);
        std::mt19937 random(rate);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (float& x : input) x += noise(random);
        std::fill(input.begin() + 5 * MPXD::hop, input.begin() + 6 * MPXD::hop, 0.0f);
        Demodulation generic(rate, genericDemodKernels());
        Demodulation wide(rate, *avx2);
        const std::vector<Record> a = generic.run(input);
        const std::vector<Record> b = wide.run(input);
        ASSERT_EQ(a.size(), b.size());
        // Records are compared as bytes, so NaN bits and signed zeros must match too.
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(Record)), 0) << rate;
    }
}

TEST(MPXD, InputAppendedFromAnotherThreadGivesTheSameRecords) {
    const std::vector<float> input = Composite(192000, false).samples(frames10);
    Demodulation reference(192000);
    // The single-threaded run with 1024-sample chunks is the reference.
    const std::vector<Record> expected = reference.run(input);

    Demodulation demod(192000);
    std::thread producer([&] {
        // The producer writes 1000-sample chunks, so frames are assembled from a different split
        // than the reference's, with writes landing at any time.
        for (std::size_t at = 0; at < input.size(); at += 1000) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(1000, input.size() - at));
            demod.mpxd->inputBuffer().write(input.data() + at, n);
        }
    });
    std::vector<Record> records;
    std::vector<Record> block(MPXD::hop);
    while (records.size() < expected.size()) {
        // The consumer reads only once a full frame waits, as run does, so each call takes one
        // step.
        if (demod.mpxd->inputBuffer().available() < MPXD::frameLength) {
            std::this_thread::yield();
            continue;
        }
        const std::uint32_t got = demod.mpxd->readOutput(block.data(), MPXD::hop);
        records.insert(records.end(), block.begin(), block.begin() + got);
    }
    // The last step needs samples up to 31,743, which only the producer's final chunk supplies, so
    // the producer has finished writing by the time this join runs.
    producer.join();
    ASSERT_EQ(records.size(), expected.size());
    EXPECT_EQ(std::memcmp(records.data(), expected.data(), records.size() * sizeof(Record)), 0);
}

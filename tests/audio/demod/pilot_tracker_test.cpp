// The pilot loop on clean sines: the oracles are the sine's own phase and frequency.
#include "audio/demod/PilotTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

using kestrava::audio::demod::PilotTracker;

namespace {

constexpr double pilotTwoPi = 2.0 * std::numbers::pi;
constexpr std::uint32_t frame = 3072;

// Distance between two phases in cycles, in [-0.5, 0.5).
double pilotCycleDistance(double a, double b) { return a - b - std::floor(a - b + 0.5); }

struct SineRun {
    SineRun(double hz, double amplitude, double startPhase, std::uint32_t rate = 192000)
        : hz(hz), amplitude(amplitude), startPhase(startPhase), rate(rate) {
        tracker.setSampleRate(rate);
    }

    double phaseCycles(std::uint64_t n) const { return (startPhase + pilotTwoPi * hz * n / rate) / pilotTwoPi; }

    // Runs one frame of the sine; keeps the phases the loop reports and predicts.
    void runFrame() {
        samples.resize(frame);
        phases.resize(frame);
        for (std::uint32_t i = 0; i < frame; ++i) {
            samples[i] = static_cast<float>(amplitude * std::sin(pilotTwoPi * phaseCycles(position + i)));
        }
        tracker.track(samples.data(), phases.data(), frame);
        first = position;
        position += frame;
    }

    double hz, amplitude, startPhase;
    std::uint32_t rate;
    PilotTracker tracker;
    std::vector<float> samples, phases;
    std::uint64_t position = 0, first = 0;
};

}  // namespace

TEST(PilotTracker, LocksOntoA19kHzPilotFromAnyStartingPhase) {
    for (const double start : {0.0, 1.0, 2.5, -2.0, 3.1}) {
        for (const std::uint32_t rate : {192000u, 176400u}) {
            SCOPED_TRACE(testing::Message() << "start " << start << " rad, " << rate << " Hz");
            SineRun run(19000.0, 0.1, start, rate);
            run.runFrame();
            for (int f = 0; f < 3; ++f) {
                run.runFrame();
                for (std::uint32_t i = 0; i < frame; ++i) {
                    const double truth = run.phaseCycles(run.first + i);
                    ASSERT_LT(std::abs(pilotCycleDistance(run.phases[i], truth)), 1e-4) << i;
                    ASSERT_LT(std::abs(pilotCycleDistance(run.samples[i], run.phaseCycles(run.first + i + 1))), 1.5e-4) << i;
                    ASSERT_GE(run.phases[i], 0.0f);
                    ASSERT_LT(run.phases[i], 1.0f);
                }
            }
            EXPECT_NEAR(run.tracker.pilotIncrement, run.tracker.pilotNominalIncrement,
                        run.tracker.pilotNominalIncrement * 1e-5);
            EXPECT_GT(run.tracker.pilotMeanSquare, 0.00405f);
            EXPECT_LT(run.tracker.pilotMeanSquare, 0.005f);
        }
    }
}

TEST(PilotTracker, FollowsAnOffsetPilotAndPinsOneBeyondItsRange) {
    for (const double hz : {19010.0, 18990.0}) {
        SCOPED_TRACE(hz);
        SineRun run(hz, 0.09, 0.7);
        for (int f = 0; f < 12; ++f) run.runFrame();
        // The integral path stops once its step is below half a unit in the last place; the
        // proportional path makes up the rest, so the frequency rests within 0.2 Hz.
        EXPECT_NEAR(run.tracker.pilotIncrement, pilotTwoPi * hz / 192000.0, pilotTwoPi * 0.2 / 192000.0);
        EXPECT_LT(std::abs(pilotCycleDistance(run.phases.back(), run.phaseCycles(run.first + frame - 1))), 1e-4);
    }
    {
        // 19.3 kHz lies beyond the loop's 19.2 kHz limit: the frequency stays pinned there and the
        // proportional path keeps the loop in step, about 0.33 rad behind the pilot.
        SineRun run(19300.0, 0.09, 0.2);
        for (int f = 0; f < 4; ++f) run.runFrame();
        for (int f = 0; f < 2; ++f) {
            run.runFrame();
            EXPECT_EQ(run.tracker.pilotIncrement, run.tracker.pilotMaxIncrement);
            for (std::uint32_t i = 0; i < frame; i += 97) {
                const double lag = pilotTwoPi * pilotCycleDistance(run.phaseCycles(run.first + i), run.phases[i]);
                ASSERT_NEAR(lag, 0.33, 0.03) << i;
            }
        }
    }
}

TEST(PilotTracker, ANotANumberIsForgottenAtTheEndOfItsFrame) {
    SineRun run(19000.0, 0.09, 0.4);
    for (int f = 0; f < 2; ++f) run.runFrame();
    run.samples.assign(frame, 0.0f);
    for (std::uint32_t i = 0; i < frame; ++i) {
        run.samples[i] = static_cast<float>(0.09 * std::sin(pilotTwoPi * run.phaseCycles(run.position + i)));
    }
    run.samples[1500] = std::numeric_limits<float>::quiet_NaN();
    run.phases.assign(frame, 0.0f);
    run.tracker.track(run.samples.data(), run.phases.data(), frame);
    run.position += frame;
    EXPECT_TRUE(std::isnan(run.phases[1500]));
    EXPECT_TRUE(std::isnan(run.phases[frame - 1]));
    EXPECT_EQ(run.tracker.pilotPhase, 0.0f);
    EXPECT_EQ(run.tracker.pilotIncrement, run.tracker.pilotMinIncrement);
    EXPECT_EQ(run.tracker.pilotMeanSquare, PilotTracker::initialMeanSquare);
    EXPECT_EQ(run.tracker.pilotDelay1, 0.0f);
    EXPECT_EQ(run.tracker.pilotDelay2, 0.0f);

    // The loop starts over and is locked again within the next two frames.
    run.runFrame();
    run.runFrame();
    for (std::uint32_t i = 0; i < frame; ++i) {
        ASSERT_LT(std::abs(pilotCycleDistance(run.phases[i], run.phaseCycles(run.first + i))), 1e-4) << i;
    }
}

TEST(PilotTracker, WithoutAPilotTheFrequencyReturnsToNominal) {
    PilotTracker tracker;
    tracker.setSampleRate(192000);
    tracker.pilotMeanSquare = 0.0f;
    tracker.pilotIncrement = tracker.pilotMaxIncrement;
    std::vector<float> samples(frame, 0.0f), phases(frame);
    tracker.track(samples.data(), phases.data(), frame);
    // With no level both gains are 0 and the frequency moves 0.1 % of its distance per sample
    // (in single precision, so only roughly the exact 0.999^3072 of the way).
    const double start = tracker.pilotMaxIncrement - tracker.pilotNominalIncrement;
    const double left = tracker.pilotIncrement - tracker.pilotNominalIncrement;
    EXPECT_NEAR(left / start, std::pow(0.999, frame), 0.01);
    EXPECT_EQ(tracker.pilotMeanSquare, 0.0f);
}

namespace {

// The loop as defined, sample by sample: the phase error from the rotation of the analytic sample
// by the loop phase with the single-precision cosine, sine and arctangent.
void trackByDefinition(PilotTracker& t, float* samples, float* phases, std::uint32_t n) {
    constexpr float pi = 3.14159265358979f;
    constexpr float twoPi = 6.28318530717959f;
    auto atMostOne = [](float v) { return 1.0f < v ? 1.0f : v; };
    auto wrapCycle = [](float v) { return v >= 1.0f ? v - 1.0f : v; };
    auto keepIfInRange = [](float v) { return (v > -4e27f && v < 4e27f) ? v : 0.0f; };
    float theta = t.pilotPhase, omega = t.pilotIncrement, level = t.pilotMeanSquare;
    float x1 = t.pilotDelay1, x2 = t.pilotDelay2;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float x = samples[i];
        const float re = (x - x2) * t.pilotInverseTwoSine;
        const float im = x1;
        const float c = std::cos(theta);
        const float s = std::sin(theta);
        const float error = std::atan2(im * c - re * s, re * c + im * s);
        const float leak = (1.0f - atMostOne(level / 1e-7f)) * 0.001f;
        const float gain = atMostOne(level / 1e-4f);
        const float target =
            (omega * (1.0f - leak) + leak * t.pilotNominalIncrement) + (gain * t.pilotIncrementGain) * error;
        const float bounded = t.pilotMaxIncrement < target ? t.pilotMaxIncrement : target;
        omega = bounded > t.pilotMinIncrement ? bounded : t.pilotMinIncrement;
        theta = (theta + (t.pilotPhaseGain * gain) * error) + omega;
        if (theta < -pi) theta = twoPi + theta;
        if (theta > pi) theta = theta - twoPi;
        level = level * 0.9999f + (x * x) * 0.0001f;
        phases[i] = wrapCycle((theta + pi) * t.inverseTwoPi + 0.5f);
        samples[i] = wrapCycle(((theta + omega) + pi) * t.inverseTwoPi + 0.5f);
        x2 = x1;
        x1 = x;
    }
    t.pilotDelay1 = x1;
    t.pilotDelay2 = x2;
    t.pilotPhase = keepIfInRange(theta);
    t.pilotIncrement = keepIfInRange(omega);
    t.pilotMeanSquare = level;
    if (!std::isfinite(level)) {
        t.pilotMeanSquare = PilotTracker::initialMeanSquare;
        t.pilotDelay1 = 0.0f;
        t.pilotDelay2 = 0.0f;
    }
}

}  // namespace

// The loop reaches most steps without the rotation's cosine, sine and arctangent; it must give
// the definition's phases, predictions and state bit for bit, through lock-in from any phase,
// offsets, noise, both rates, levels either side of the gain thresholds, silence, non-finite
// samples, sizes where the rotation's products would underflow, and a phase set from outside.
TEST(PilotTracker, GivesTheDefinitionBitForBit) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        double hz, start, amplitude;
        std::uint32_t rate;
        float noise;
        float startPhase;  // the loop's phase at the start (0: as set up)
    } cases[] = {{"lock-in", 19000.0, 2.9, 0.09, 192000, 0.0f, 0.0f},
                 {"above", 19010.0, -1.3, 0.09, 192000, 0.02f, 0.0f},
                 {"below", 18990.0, 0.4, 0.09, 176400, 0.02f, 0.0f},
                 {"noisy", 19000.0, -3.0, 0.09, 176400, 0.2f, 0.0f},
                 {"near the gain threshold", 19000.0, 1.0, 0.0142, 192000, 0.001f, 0.0f},
                 {"near the leak threshold", 19000.0, 2.0, 0.00045, 192000, 0.0001f, 0.0f},
                 {"tiny", 19000.0, 0.5, 1e-18, 192000, 0.0f, 0.0f},
                 {"noise only", 19000.0, 0.0, 0.0, 192000, 0.3f, 0.0f},
                 {"phase from outside", 19000.0, 0.7, 0.09, 192000, 0.0f, 40.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PilotTracker fast, definition;
        for (PilotTracker* t : {&fast, &definition}) {
            t->setSampleRate(c.rate);
            if (c.startPhase != 0.0f) t->pilotPhase = c.startPhase;
        }
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, c.noise > 0.0f ? c.noise : 1.0f);
        for (std::uint32_t f = 0; f < 16; ++f) {
            std::vector<float> a(frame), b(frame), pa(frame), pb(frame);
            for (std::uint32_t i = 0; i < frame; ++i) {
                const double t = static_cast<double>(f * frame + i) / c.rate;
                const float n = c.noise > 0.0f ? noise(random) : 0.0f;
                a[i] = b[i] = static_cast<float>(c.amplitude * std::sin(c.start + pilotTwoPi * c.hz * t)) + n;
            }
            if (f == 9) a[100] = b[100] = inf;  // one bad sample, forgotten at the frame's end
            fast.track(a.data(), pa.data(), frame);
            trackByDefinition(definition, b.data(), pb.data(), frame);
            ASSERT_EQ(std::memcmp(pa.data(), pb.data(), frame * sizeof(float)), 0) << "frame " << f;
            ASSERT_EQ(std::memcmp(a.data(), b.data(), frame * sizeof(float)), 0) << "frame " << f;
            ASSERT_EQ(std::memcmp(&fast, &definition, sizeof fast), 0) << "frame " << f;
        }
    }

    // Silence from a moving state, and gains of the other sign: every step is the definition's.
    for (const float phaseGain : {0.01f, -0.01f}) {
        PilotTracker fast, definition;
        for (PilotTracker* t : {&fast, &definition}) {
            t->setSampleRate(192000);
            t->pilotPhase = 2.0f;
            t->pilotIncrement = t->pilotMaxIncrement;
            t->pilotMeanSquare = 2e-5f;
            t->pilotPhaseGain = phaseGain;
        }
        for (const double amplitude : {0.0, 0.09}) {
            std::vector<float> a(frame), b(frame), pa(frame), pb(frame);
            for (std::uint32_t i = 0; i < frame; ++i) {
                a[i] = b[i] = static_cast<float>(amplitude * std::sin(pilotTwoPi * 19000.0 * i / 192000.0));
            }
            fast.track(a.data(), pa.data(), frame);
            trackByDefinition(definition, b.data(), pb.data(), frame);
            EXPECT_EQ(std::memcmp(pa.data(), pb.data(), frame * sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(a.data(), b.data(), frame * sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(&fast, &definition, sizeof fast), 0);
        }
    }
}

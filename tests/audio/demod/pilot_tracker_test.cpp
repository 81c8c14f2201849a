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

// The loop takes its error from the pilot's angle in double precision; it must stay within a few
// units in the last place of the definition's phases, through lock-in, offsets and noise, and be
// the definition itself where a point has no angle.
TEST(PilotTracker, StaysWithinAFewUnitsInTheLastPlaceOfTheDefinition) {
    const struct {
        double hz, start;
        std::uint32_t rate;
        float noise;
    } cases[] = {{19000.0, 2.9, 192000, 0.0f}, {19010.0, -1.3, 192000, 0.02f}, {18990.0, 0.4, 176400, 0.02f},
                 {19000.0, -3.0, 176400, 0.2f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz from " << c.start << " rad at " << c.rate << " Hz, noise " << c.noise);
        PilotTracker fast, definition;
        fast.setSampleRate(c.rate);
        definition.setSampleRate(c.rate);
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, c.noise);
        double worstPhase = 0.0, worstNext = 0.0;
        for (std::uint32_t f = 0; f < 24; ++f) {
            std::vector<float> a(frame), b(frame), pa(frame), pb(frame);
            for (std::uint32_t i = 0; i < frame; ++i) {
                const double t = static_cast<double>(f * frame + i) / c.rate;
                a[i] = b[i] = static_cast<float>(0.09 * std::sin(c.start + pilotTwoPi * c.hz * t)) + noise(random);
            }
            fast.track(a.data(), pa.data(), frame);
            trackByDefinition(definition, b.data(), pb.data(), frame);
            for (std::uint32_t i = 0; i < frame; ++i) {
                worstPhase = std::max(worstPhase, std::abs(pilotCycleDistance(pa[i], pb[i])));
                worstNext = std::max(worstNext, std::abs(pilotCycleDistance(a[i], b[i])));
            }
        }
        // In lock a unit in the last place of the loop phase (2.4e-7 rad) takes about a hundred
        // samples to die away, and noise can push the two loops a few units apart meanwhile.
        EXPECT_LT(worstPhase, 4e-6);
        EXPECT_LT(worstNext, 4e-6);
        EXPECT_NEAR(fast.pilotIncrement, definition.pilotIncrement, 1e-7f);
        EXPECT_EQ(fast.pilotMeanSquare, definition.pilotMeanSquare);
    }

    // Silence from a moving state: every point is zero, so every step is the definition's.
    PilotTracker fast, definition;
    for (PilotTracker* t : {&fast, &definition}) {
        t->setSampleRate(192000);
        t->pilotPhase = 2.0f;
        t->pilotIncrement = t->pilotMaxIncrement;
        t->pilotMeanSquare = 2e-5f;
    }
    std::vector<float> a(frame, 0.0f), b(frame, 0.0f), pa(frame), pb(frame);
    fast.track(a.data(), pa.data(), frame);
    trackByDefinition(definition, b.data(), pb.data(), frame);
    EXPECT_EQ(std::memcmp(pa.data(), pb.data(), frame * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), frame * sizeof(float)), 0);
    EXPECT_EQ(fast.pilotPhase, definition.pilotPhase);
    EXPECT_EQ(fast.pilotIncrement, definition.pilotIncrement);
}

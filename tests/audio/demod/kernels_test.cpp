// The frame-step routines of both builds against each other, byte for byte, and against the
// masking rules.
#include "audio/demod/CarrierTables.h"
#include "audio/demod/DemodKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using kestrava::audio::demod::CarrierTables;
using kestrava::audio::demod::DemodKernels;
using kestrava::audio::demod::avx2DemodKernels;
using kestrava::audio::demod::genericDemodKernels;

namespace {

// Each buffer holds 4128 floats: the frame's indices 0 to 4096 plus a tail of 31 more that the
// kernels must leave alone, which the masking and agreement tests both check.
constexpr std::size_t floats = 4128;
// Written into the tails before the kernels run, so a write past the frame shows up as a changed
// value.
constexpr float guard = -12345.0f;

// Five 64-byte-aligned arrays of random values in [-1, 1); the same seed gives the same contents,
// which is what lets two builds be fed identical input. At 5 · 4128 · 4 = 82,560 bytes it is
// always made through make_unique.
struct Buffers {
    explicit Buffers(std::uint32_t seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        // The arrays are filled in this order from one generator, so each gets a different stretch
        // of the sequence.
        for (auto* b : {a, b2, c, d, gains}) {
            for (std::size_t i = 0; i < floats; ++i) b[i] = value(random);
        }
    }
    alignas(64) float a[floats];
    alignas(64) float b2[floats];
    alignas(64) float c[floats];
    alignas(64) float d[floats];
    alignas(64) float gains[floats];
};

// The generic build always, and the AVX2 build only when avx2DemodKernels returns one, so every
// test here runs where AVX2 is missing and checks both builds where it is present.
std::vector<const DemodKernels*> builds() {
    std::vector<const DemodKernels*> all{&genericDemodKernels()};
    if (const DemodKernels* avx2 = avx2DemodKernels()) all.push_back(avx2);
    return all;
}

}  // namespace

// The expectation encodes the rule: only indices 0 to 4096 are touched; those up to and including
// passStart, and those from passEnd to zeroStart inclusive when passEnd is not past zeroStart, are
// multiplied by their gain; those from zeroStart to 4096 are zeroed, which overrides the multiply.
// For {0, 900, 800} only index 0 is multiplied and 800 to 4096 cleared; for {5000, 5008, 5016} all
// of 0 to 4096 is multiplied and nothing cleared.
TEST(DemodKernels, MaskingMultipliesTheRunsClearsTheStopBandAndTouchesNothingElse) {
    const struct {
        std::uint32_t passStart, passEnd, zeroStart;
    } cases[] = {{0, 704, 816}, {800, 824, 856}, {0, 104, 4096}, {0, 900, 800}, {0, 704, 5000}, {5000, 5008, 5016}};
    for (const DemodKernels* build : builds()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << build->name << " " << c.passStart << "/" << c.passEnd << "/" << c.zeroStart);
            // Seeding with passEnd gives each case different contents.
            auto buffers = std::make_unique<Buffers>(c.passEnd);
            std::vector<float> before(buffers->a, buffers->a + floats);
            build->applyBandMask(buffers->a, buffers->gains, c.passStart, c.passEnd, c.zeroStart);
            for (std::uint32_t i = 0; i < floats; ++i) {
                float expected = before[i];
                // Trace {800, 824, 856}: 0 to 800 and 824 to 856 are scaled, 801 to 823 keep their
                // value, and 856 is then cleared by the next line along with the rest up to 4096.
                if (i <= 4096 && (i <= c.passStart || (c.passEnd <= c.zeroStart && i >= c.passEnd && i <= c.zeroStart))) {
                    expected = before[i] * buffers->gains[i];
                }
                if (c.zeroStart <= 4096 && i >= c.zeroStart && i <= 4096) expected = 0.0f;
                // Exact equality: each touched value must be the single float product, so neither
                // build may round differently.
                ASSERT_EQ(buffers->a[i], expected) << i;
            }
        }
    }
}

TEST(DemodKernels, BothBuildsAgreeBitForBit) {
    const DemodKernels* avx2 = avx2DemodKernels();
    if (avx2 == nullptr) GTEST_SKIP() << "no AVX2 on this processor";
    const auto tables = std::make_unique<CarrierTables>();
    const DemodKernels* pair[] = {&genericDemodKernels(), avx2};
    std::unique_ptr<Buffers> results[2];
    for (int b = 0; b < 2; ++b) {
        // Both builds get buffer seed 15 and phase seed 16, so their inputs match byte for byte.
        auto buffers = std::make_unique<Buffers>(15);
        alignas(64) float phases[floats];
        std::mt19937 random(16);
        std::uniform_real_distribution<float> cycle(0.0f, 1.0f);
        for (float& p : phases) p = cycle(random);
        // The edges of the tables: exactly 0, just below 1, and values the loop never gives.
        const float edges[] = {0.0f, std::nextafter(1.0f, 0.0f), 0.5f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                               -0.25f, 1.75f, std::numeric_limits<float>::infinity()};
        // Indices 100 to 107 get the edge phases, so NaN, infinity and values outside [0, 1) reach
        // the carrier lookups of both builds.
        for (std::size_t i = 0; i < std::size(edges); ++i) phases[100 + i] = edges[i];
        const DemodKernels& k = *pair[b];
        for (float* guarded : {buffers->a, buffers->b2, buffers->c, buffers->d}) {
            // Guards go from index 4098 on in the four arrays the kernels write; gains is only
            // read.
            std::fill(guarded + 4098, guarded + floats, guard);
        }
        // The kernels are chained so each works on the previous one's output, and any difference
        // carries into the compared arrays.
        k.taper(buffers->a, buffers->gains);
        k.mixCarriers(phases, tables->carrierTable, tables->rdsQuadratureCarrierTable, buffers->a, buffers->b2,
                      buffers->c, buffers->d);
        k.stereoMatrix(buffers->a, buffers->b2, buffers->c, buffers->d);
        k.applyBandMask(buffers->c, buffers->gains, 0, 704, 816);
        results[b] = std::move(buffers);
    }
    for (auto member : {&Buffers::a, &Buffers::b2, &Buffers::c, &Buffers::d}) {
        // memcmp rather than a float comparison, since NaN never equals itself and -0 equals +0;
        // all 4128 floats are compared, tail included, and the AVX2 run's last guard must still be
        // intact.
        EXPECT_EQ(std::memcmp((*results[0]).*member, (*results[1]).*member, sizeof(float) * floats), 0);
        EXPECT_EQ(((*results[1]).*member)[4127], guard);
    }
}

TEST(DemodKernels, CarriersAtPhaseZeroUseRowZeroUnchanged) {
    const auto tables = std::make_unique<CarrierTables>();
    for (const DemodKernels* build : builds()) {
        auto buffers = std::make_unique<Buffers>(3);
        alignas(64) float phases[floats] = {};
        // Copies are taken before the call because mixCarriers overwrites a and d in place; the
        // copy named c holds d's original values.
        const std::vector<float> a(buffers->a, buffers->a + 4096), c(buffers->d, buffers->d + 4096);
        build->mixCarriers(phases, tables->carrierTable, tables->rdsQuadratureCarrierTable, buffers->a, buffers->b2,
                           buffers->c, buffers->d);
        for (int i = 0; i < 4096; ++i) {
            // ASSERT_EQ treats -0 and +0 as equal, so zero times a negative input still passes.
            ASSERT_EQ(buffers->a[i], 0.0f * a[i]) << build->name << " " << i;   // sin 0
            ASSERT_EQ(buffers->b2[i], 2.0f * a[i]) << build->name << " " << i;  // cos 0, times 2
            ASSERT_EQ(buffers->d[i], c[i]) << build->name << " " << i;          // cos 0
        }
    }
}

TEST(DemodKernels, PilotAnglesAreTheArcTangentOfEveryPoint) {
    constexpr double pi = 3.141592653589793;
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // Points whose angle is known exactly, with the standard's signs of zero and of pi, then the
    // points without an angle.
    const struct {
        float re, im;
        double angle;
    } known[] = {{1.0f, 0.0f, 0.0},        {1.0f, -0.0f, -0.0},     {-1.0f, 0.0f, pi},      {-1.0f, -0.0f, -pi},
                 {0.0f, 2.0f, pi / 2},     {-0.0f, -2.0f, -pi / 2}, {3.0f, 3.0f, pi / 4},   {-3.0f, -3.0f, -3 * pi / 4},
                 {1e-45f, 1.0f, pi / 2},   {3e38f, -1e-45f, -0.0},  {0.0f, 0.0f, nan},      {-0.0f, -0.0f, nan},
                 {inf, 1.0f, nan},         {1.0f, -inf, nan},       {nan, 1.0f, nan},       {0.5f, nan, nan}};
    // The 16 known points come first, so their indices in re and im match the known table.
    std::vector<float> re, im;
    for (const auto& k : known) {
        re.push_back(k.re);
        im.push_back(k.im);
    }
    std::mt19937 random(21);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> decades(-30.0f, 30.0f);
    while (re.size() < 20003) {  // not a multiple of four: the AVX2 build's tail
        // Magnitudes span 10^-3 to 10^3, since decades / 10 runs from -3 to 3.
        const float x = unit(random) * std::pow(10.0f, decades(random) / 10.0f);
        re.push_back(x);
        // A third close to the axis, as in lock; the rest anywhere.
        im.push_back(re.size() % 3 == 0 ? x * unit(random) * 1e-3f : unit(random) * std::pow(10.0f, decades(random) / 10.0f));
    }
    std::vector<std::vector<double>> results;
    for (const DemodKernels* build : builds()) {
        SCOPED_TRACE(build->name);
        // One extra slot, preset to -7, which no angle can take, catches a write past the count.
        std::vector<double> angles(re.size() + 1, -7.0);
        build->pilotAngles(re.data(), im.data(), angles.data(), static_cast<std::uint32_t>(re.size()));
        EXPECT_EQ(angles.back(), -7.0);  // nothing written past the count
        for (std::size_t i = 0; i < std::size(known); ++i) {
            if (std::isnan(known[i].angle)) {
                EXPECT_TRUE(std::isnan(angles[i])) << i;
            } else {
                EXPECT_NEAR(angles[i], known[i].angle, 1e-15) << i;
                // EXPECT_NEAR cannot tell -0 from +0, so the sign bit is checked on its own.
                EXPECT_EQ(std::signbit(angles[i]), std::signbit(known[i].angle)) << i;
            }
        }
        for (std::size_t i = std::size(known); i < re.size(); ++i) {
            // Each random point is compared with the double-precision arctangent of the same float
            // inputs, to within 2e-13 radians.
            ASSERT_NEAR(angles[i], std::atan2(static_cast<double>(im[i]), static_cast<double>(re[i])), 2e-13)
                << re[i] << " " << im[i];
        }
        // The sentinel is dropped so the two builds' arrays are compared over the count alone.
        angles.pop_back();
        results.push_back(std::move(angles));
    }
    if (results.size() == 2) {
        // With both builds present their angles must also match bit for bit, NaN bits included.
        EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(double)), 0);
    }
}

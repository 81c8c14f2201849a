/*
 * Tests a block filter that rewrites float samples in place and keeps level and state fields
 * between calls. A mid-band sine settles to pass through unchanged, high-frequency input is
 * reduced, levels stay within zero and one, and each call first replaces out-of-range state values
 * as the case table lists. A NaN sample spoils only the rest of its block, and the generic and
 * AVX2 kernel sets must match bit for bit. The helpers feed a signal block by block at 38,400
 * samples per second, build sines at that rate and measure the largest magnitude.
 */
#include "codec/CodecKernels.h"
#include "codec/PreFilter.h"
#include "CodecTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

using kestrava::codec::CodecKernels;
using kestrava::codec::PreFilter;
using kestrava::codec::avx2CodecKernels;
using kestrava::codec::genericCodecKernels;

using namespace codec_test;

namespace {

constexpr std::uint32_t filterBlock = 408;  // one block at 38,400 samples/s

// Runs `seconds` of a signal through the filter block by block; returns the last block's input and output.
template <class Signal>
std::pair<std::vector<float>, std::vector<float>> run(PreFilter& filter, Signal signal, double seconds) {
    // Truncates to whole blocks: 2.0 s gives 76800 / 408 = 188.2, so 188 blocks, and 1.0 s gives
    // 94.
    const auto blocks = static_cast<std::uint32_t>(seconds * 38400 / filterBlock);
    std::vector<float> in(filterBlock), out(filterBlock);
    // The sample index keeps counting across blocks, so the signal runs on without a break at
    // block edges.
    std::uint64_t n = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        for (std::uint32_t i = 0; i < filterBlock; ++i) in[i] = signal(n++);
        // Process works in place, so the output is filtered from a copy and `in` keeps the raw
        // samples for comparison.
        out = in;
        filter.process(out.data(), filterBlock);
    }
    // If no whole block fits in `seconds`, both vectors come back as 408 zeros.
    return {in, out};
}

auto sine(double hz, double amplitude) {
    return [=](std::uint64_t n) {
        // The phase comes from the sample index at 38,400 Hz, so 1000 Hz gives 38.4 samples per
        // cycle.
        return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / 38400.0));
    };
}

float peak(const std::vector<float>& v) {
    float p = 0.0f;
    // Starts at zero, so an empty vector gives 0, and a NaN never replaces p because the
    // comparison in std::max is false.
    for (float x : v) p = std::max(p, std::fabs(x));
    return p;
}

}  // namespace

TEST(PreFilter, NewFilterPassesItsFirstSampleUnchanged) {
    PreFilter filter;
    float x[2] = {0.37f, -0.2f};
    // A count of 1 must touch only x[0]; x[1] checks that nothing past the count is written.
    filter.process(x, 1);
    EXPECT_EQ(x[0], 0.37f);
    EXPECT_EQ(x[1], -0.2f);
}

TEST(PreFilter, MidBandSineIsLeftAloneOnceSettled) {
    PreFilter filter;
    const auto [in, out] = run(filter, sine(1000.0, 0.5), 2.0);
    EXPECT_NEAR(filter.highLevel, 0.041, 0.004);
    EXPECT_NEAR(filter.bandLevel, 0.317, 0.01);
    // With g = 1 each output is (x - previous output) + previous output in single precision.
    for (std::uint32_t i = 1; i < filterBlock; ++i) ASSERT_EQ(out[i], (in[i] - out[i - 1]) + out[i - 1]) << i;
}

TEST(PreFilter, HighFrequenciesAreSmoothed) {
    const struct {
        const char* name;
        // Both lambdas capture nothing, so they convert to plain function pointers.
        float (*signal)(std::uint64_t);
        float lowPeak, highPeak;
    } cases[] = {
        {"12 kHz sine, amplitude 0.5",
         [](std::uint64_t n) { return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 12000.0 * n / 38400.0)); },
         0.12f, 0.14f},
        {"full-scale alternation", [](std::uint64_t n) { return n % 2 ? -1.0f : 1.0f; }, 0.19f, 0.21f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PreFilter filter;
        // Only the last block's output is measured, after a second of settling.
        const auto out = run(filter, c.signal, 1.0).second;
        EXPECT_GT(peak(out), c.lowPeak);
        EXPECT_LT(peak(out), c.highPeak);
    }
    PreFilter alternating;
    run(alternating, [](std::uint64_t n) { return n % 2 ? -1.0f : 1.0f; }, 1.0);
    EXPECT_GT(alternating.highLevel, 0.9999f);  // its cap, up to rounding
    EXPECT_LT(alternating.bandLevel, 0.01f);
}

TEST(PreFilter, LevelsStayBetweenZeroAndOneForLoudNoise) {
    // The seed is printed with each failure so that the run can be repeated.
    std::mt19937 random(seed);
    // Values up to a million are far outside the unit range, so the levels must be bounded by the
    // filter rather than by the input.
    std::uniform_real_distribution<float> value(-1e6f, 1e6f);
    PreFilter filter;
    std::vector<float> block(filterBlock);
    for (int b = 0; b < 50; ++b) {
        for (float& x : block) x = value(random);
        filter.process(block.data(), filterBlock);
        ASSERT_GE(filter.highLevel, 0.0f) << "seed " << seed;
        ASSERT_LE(filter.highLevel, 1.0f) << "seed " << seed;
        ASSERT_GE(filter.bandLevel, 0.0f) << "seed " << seed;
        ASSERT_LE(filter.bandLevel, 1.0f) << "seed " << seed;
    }
}

TEST(PreFilter, EveryCallSanitisesTheStateFirst) {
    // Float fields compare with the float bounds, double fields with the double bounds.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double in, out;
    } cases[] = {{5e27, 0.0}, {-3.95e27, -3.9e27}, {3.95e27, 3.95e27}, {4e27, 0.0},
                 {-4e27, 0.0}, {inf, 0.0},         {nan, 0.0},          {-0.25, -0.25}};
    for (const auto& c : cases) {
        PreFilter filter;
        filter.smoothed = static_cast<float>(c.in);
        filter.bandLevel = static_cast<float>(c.in);
        filter.highPassLastOutput = c.in;
        filter.bandPassOutput[2] = c.in;
        float untouched = 0.125f;
        // A count of zero runs only the sanitising step; the sample must stay untouched.
        filter.process(&untouched, 0);
        EXPECT_EQ(untouched, 0.125f);
        EXPECT_EQ(bits(filter.smoothed), bits(static_cast<float>(c.out))) << c.in;
        EXPECT_EQ(bits(filter.bandLevel), bits(static_cast<float>(c.out))) << c.in;
        EXPECT_EQ(bits(filter.highPassLastOutput), bits(c.out)) << c.in;
        EXPECT_EQ(bits(filter.bandPassOutput[2]), bits(c.out)) << c.in;
    }
}

TEST(PreFilter, NonFiniteSampleSpoilsOnlyTheRestOfItsBlock) {
    PreFilter filter;
    // Half a second of sine gives the filter settled state before the NaN arrives.
    run(filter, sine(1000.0, 0.5), 0.5);
    std::vector<float> block(filterBlock, 0.25f);
    block[100] = std::numeric_limits<float>::quiet_NaN();
    filter.process(block.data(), filterBlock);
    // The sample just before the NaN is still finite, so nothing spreads backwards.
    EXPECT_TRUE(std::isfinite(block[99]));
    for (std::uint32_t i = 100; i < filterBlock; ++i) ASSERT_TRUE(std::isnan(block[i])) << i;
    EXPECT_EQ(filter.highLevel, 1.0f);

    // A fresh second of sine brings finite output and the settled band level back, so the NaN does
    // not stay in the state.
    const auto out = run(filter, sine(1000.0, 0.5), 1.0).second;
    for (float x : out) ASSERT_TRUE(std::isfinite(x));
    EXPECT_NEAR(filter.bandLevel, 0.317, 0.01);
}

TEST(PreFilter, BothBuildsGiveIdenticalOutput) {
    const CodecKernels* avx2 = avx2CodecKernels();
    // The kernel getter returns null when the processor lacks AVX2.
    if (avx2 == nullptr) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.5f, 1.5f);
    // Both filters are kept across all lengths, so any state drift would also show in later blocks
    // and in the final fields.
    PreFilter generic, vector;
    // The lengths straddle 4, 256 and 408 and include 0 and 1, where vector loops hand over to
    // their tails.
    for (std::uint32_t length : {0u, 1u, 3u, 4u, 5u, 255u, 256u, 257u, 408u, 1000u}) {
        std::vector<float> a(length), b;
        for (float& x : a) x = value(random);
        b = a;
        generic.process(a.data(), length, genericCodecKernels());
        vector.process(b.data(), length, *avx2);
        // A length of zero skips memcmp, because an empty vector's data pointer may be null.
        const bool same = length == 0 || std::memcmp(a.data(), b.data(), length * sizeof(float)) == 0;
        ASSERT_TRUE(same) << length << " seed " << seed;
    }
    EXPECT_EQ(bits(generic.smoothed), bits(vector.smoothed));
    EXPECT_EQ(bits(generic.highLevel), bits(vector.highLevel));
    EXPECT_EQ(bits(generic.bandLevel), bits(vector.bandLevel));
    EXPECT_EQ(bits(generic.highPassLastOutput), bits(vector.highPassLastOutput));
    EXPECT_EQ(0, std::memcmp(generic.bandPassOutput, vector.bandPassOutput, sizeof generic.bandPassOutput));
}

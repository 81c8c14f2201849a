// The trace drawing's per-sample routines of both builds against each other, byte for byte:
// the rows of any samples, and the extremes and stepped joins of chunks of rows that cross
// the powers of two, start at row 0 or end a chunk at any length.
#include "params/TraceKernels.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using kestrava::params::TraceKernels;
using kestrava::params::TraceRowScale;
using kestrava::params::avx2TraceKernels;
using kestrava::params::genericTraceKernels;

namespace {

std::vector<std::uint32_t> bitsOf(const float* values, int count) {
    std::vector<std::uint32_t> bits(static_cast<std::size_t>(count));
    std::memcpy(bits.data(), values, bits.size() * sizeof(float));
    return bits;
}

// A chunk of rows: a walk of the given kind on an h-row canvas.
enum class Walk { noise, nearPowers, fromZero, steady };

std::vector<float> rowsOfWalk(Walk walk, int count, int h, std::mt19937& random) {
    const float lowest = static_cast<float>(h - 2);
    std::uniform_real_distribution<float> anyRow(0.0f, lowest);
    std::uniform_int_distribution<int> eighth(0, 7);
    std::uniform_int_distribution<int> offset(0, 3);
    std::vector<float> rows(static_cast<std::size_t>(count + 1 + TraceKernels::rowPadding), 0.0f);
    for (int k = 0; k <= count; ++k) {
        float& y = rows[static_cast<std::size_t>(k)];
        switch (walk) {
            case Walk::noise: y = anyRow(random); break;
            case Walk::nearPowers: {
                // Up and down across 1, 2, 4 .. the largest power under the canvas: a few rows
                // below one, then a few rows above one, on a whole row or just below the end of
                // a row eighth, where the float sum that steps across the power may round into
                // the next.
                const int powers = std::bit_width(static_cast<unsigned>(h - 2)) - 1;
                // Half of them at the largest three, where the float spacing is coarsest.
                const int lowestPower = k % 4 < 2 ? 0 : std::max(powers - 2, 0);
                const int power = 1 << std::uniform_int_distribution<int>(lowestPower, powers)(random);
                const int row = k % 2 == 0 ? power - 1 - offset(random) : power + offset(random);
                const float shortOfEnd[] = {1.0f / 1048576.0f, 1.0f / 16384.0f, 1.0f / 4096.0f, 0.0625f};
                const float fraction = k % 3 == 0 ? 0.0f
                                                  : 0.125f * static_cast<float>(eighth(random) + 1) -
                                                        shortOfEnd[std::uniform_int_distribution<int>(0, 3)(random)];
                y = std::min(static_cast<float>(std::max(row, 0)) + fraction, lowest);
                break;
            }
            case Walk::fromZero: y = k % 2 == 0 ? 0.0625f * static_cast<float>(eighth(random)) : anyRow(random); break;
            case Walk::steady: y = 100.5f + static_cast<float>(k % 2); break;
        }
    }
    return rows;
}

}  // namespace

TEST(TraceKernels, BothBuildsGiveTheSameRows) {
    const TraceKernels* avx2 = avx2TraceKernels();
    if (avx2 == nullptr) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 random(7);
    std::uniform_real_distribution<float> any(-50000.0f, 50000.0f);
    std::vector<float> samples(1001);
    for (float& s : samples) s = any(random);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 1e30f, -1e30f,
                              0.0f, -0.0f, 32768.0f, -32768.0f, 1e-40f};
    for (std::size_t k = 0; k < std::size(specials); ++k) samples[k * 37] = specials[k];
    for (const int h : {1, 2, 9, 400, 2047, 32767}) {
        for (const int count : {1001, 7, 8, 9}) {
            SCOPED_TRACE(testing::Message() << h << " rows, " << count << " samples");
            const TraceRowScale scale = TraceRowScale::forHeight(h);
            // One more than the count: nothing is written past the rows.
            std::vector<float> generic(samples.size() + 1, -1.0f), vector(samples.size() + 1, -1.0f);
            genericTraceKernels().rowsOf(scale, samples.data(), count, generic.data());
            avx2->rowsOf(scale, samples.data(), count, vector.data());
            EXPECT_EQ(bitsOf(vector.data(), count + 1), bitsOf(generic.data(), count + 1));
            for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) ASSERT_EQ(generic[k], scale.rowOf(samples[k]));
        }
    }
}

TEST(TraceKernels, BothBuildsGiveTheSameExtremesAndSteppedJoins) {
    const TraceKernels* avx2 = avx2TraceKernels();
    if (avx2 == nullptr) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 random(11);
    int steppedJoins = 0;  // the walks must give some, or the lists are not compared
    // Short chunks and tails of a few joins too, which a build may take one by one.
    const int counts[] = {1, 3, 5, 7, 8, 13, 100, 255, 256};
    for (const int h : {9, 400, 2047, 32767}) {
        for (const Walk walk : {Walk::noise, Walk::nearPowers, Walk::fromZero, Walk::steady}) {
            for (int trial = 0; trial < 40 * static_cast<int>(std::size(counts)); ++trial) {
                const int count = counts[static_cast<std::size_t>(trial) % std::size(counts)];
                SCOPED_TRACE(testing::Message() << h << " rows, walk " << static_cast<int>(walk) << ", trial " << trial
                                                << ", " << count << " joins");
                const std::vector<float> rows = rowsOfWalk(walk, count, h, random);
                // Extremes from earlier joins of the column eighth in some row eighths, none in others.
                std::array<std::int32_t, 8> top, bottom;
                top.fill(std::numeric_limits<std::int32_t>::max());
                bottom.fill(std::numeric_limits<std::int32_t>::min());
                top[2] = bottom[2] = h / 2;
                top[5] = 3;
                bottom[5] = 4;
                auto topV = top, bottomV = bottom;
                std::vector<int> walked(TraceKernels::chunk, -1), walkedV(TraceKernels::chunk, -1);
                const int listed = genericTraceKernels().addJoins(rows.data(), count, top.data(), bottom.data(), walked.data());
                const int listedV = avx2->addJoins(rows.data(), count, topV.data(), bottomV.data(), walkedV.data());
                EXPECT_EQ(topV, top);
                EXPECT_EQ(bottomV, bottom);
                ASSERT_EQ(listedV, listed);
                walked.resize(static_cast<std::size_t>(listed));
                walkedV.resize(static_cast<std::size_t>(listed));
                EXPECT_EQ(walkedV, walked);
                if (testing::Test::HasFailure()) return;
                steppedJoins += listed;
            }
        }
    }
    EXPECT_GT(steppedJoins, 0);
}

TEST(TraceKernels, BothBuildsLightTheSamePixels) {
    const TraceKernels* avx2 = avx2TraceKernels();
    if (avx2 == nullptr) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 random(5);
    std::uniform_int_distribution<int> level(0, 3);
    std::uniform_int_distribution<std::int32_t> row(0, 2046);
    std::uniform_int_distribution<int> fill(0, 9);
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        // Any levels: the pixels of one row eighth may share a level, or a level may be missing.
        std::array<std::uint8_t, 32> levels;
        for (auto& l : levels) l = static_cast<std::uint8_t>(level(random));
        // Row eighths empty, single rows and runs; all empty now and then.
        std::array<std::int32_t, 8> top, bottom;
        for (std::size_t e = 0; e < 8; ++e) {
            const int kind = trial % 10 == 0 ? 0 : fill(random);
            top[e] = kind < 3 ? std::numeric_limits<std::int32_t>::max() : row(random);
            bottom[e] = kind < 3 ? std::numeric_limits<std::int32_t>::min() : kind < 5 ? top[e] : std::max(top[e], row(random));
        }
        std::array<std::int32_t, 8> tops, bottoms, topsV, bottomsV;
        const bool lit = genericTraceKernels().lightCell(levels.data(), top.data(), bottom.data(), tops.data(), bottoms.data());
        const bool litV = avx2->lightCell(levels.data(), top.data(), bottom.data(), topsV.data(), bottomsV.data());
        EXPECT_EQ(litV, lit);
        EXPECT_EQ(lit, trial % 10 != 0);
        EXPECT_EQ(topsV, tops);
        EXPECT_EQ(bottomsV, bottoms);
        if (testing::Test::HasFailure()) return;
    }
}

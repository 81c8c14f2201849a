/*
 * Checks BackwardLpc11::update, which turns a 320-slot float ring into a tapered analysis frame
 * and fills coefTable with predictor rows of orders 1 to 11. The fixture's push does what the
 * coder does: it stores at writePos, wraps after slot 319 and counts in fillCount. While the ring
 * is filling, the newest samples sit at the right end of the frame and sumsStale stays set. The
 * first full frame rebuilds the middle sums, which are then carried from update to update. Tests
 * trace small worked inputs, short-history tapering, both phases and their re-entry, and bit
 * patterns from an independent model.
 */
#include "codec/BackwardLpc11.h"
#include "codec/CodecKernels.h"
#include "CodecTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using kestrava::codec::BackwardLpc11;
using kestrava::codec::ChannelHistory;
using kestrava::codec::codecKernels;

using namespace codec_test;

namespace {

using History11 = ChannelHistory<float>;

struct Lpc11 : testing::Test {
    std::unique_ptr<BackwardLpc11> lpc = std::make_unique<BackwardLpc11>();
    std::unique_ptr<History11> history = std::make_unique<History11>();
    // Skips the guard cells; frame position 319 holds the newest sample, as the two-sample example
    // shows.
    const float* frame() const { return lpc->analysisFrame + BackwardLpc11::guard; }

    // The coder's step after a sample: store, advance, count.
    void push(float sample) {
        history->samples[history->writePos] = sample;
        // fillCount keeps counting past 320; update reads it to tell the filling phase from the
        // full one.
        history->writePos = history->writePos == 319 ? 0 : history->writePos + 1;
        ++history->fillCount;
    }
};

}  // namespace

TEST_F(Lpc11, WorkedExampleTwoSamples) {
    history->samples[0] = 0.5f;
    history->samples[1] = -0.25f;
    // Two samples, so after tapering they land at the last two frame positions, 318 and 319.
    history->writePos = 2;
    history->fillCount = 2;
    lpc->update(*history);
    EXPECT_EQ(bits(frame()[318]), 0x3B9CFBD6u);
    EXPECT_EQ(bits(frame()[319]), 0xBB1CFBD6u);
    float r[12];
    // The frame has just two non-zero entries, side by side, and every sum past r[1] is expected
    // to be exactly zero.
    codecKernels().lpc11Sums(frame(), 0, 320, r);
    EXPECT_EQ(bits(r[0]), 0x37F0A9BBu);
    EXPECT_EQ(bits(r[1]), 0xB74087C9u);
    for (int k = 2; k < 12; ++k) EXPECT_EQ(r[k], 0.0f) << k;
    EXPECT_EQ(bits(lpc->coefTable[1][1]), 0xBECCCCCDu);
    const std::uint32_t row11[4] = {0xBEFFFFFE, 0xBE7FFFF3, 0xBDFFFFC3, 0xBD7FFF02};
    for (int j = 0; j < 4; ++j) EXPECT_EQ(bits(lpc->coefTable[11][j + 1]), row11[j]) << j;
    // Fewer than 320 samples is still the filling phase, so the middle sums stay marked stale.
    EXPECT_TRUE(history->sumsStale);
}

TEST_F(Lpc11, EmptyAndSingleSampleHistoriesGiveZeroCoefficients) {
    for (std::uint32_t count : {0u, 1u}) {
        SCOPED_TRACE(count);
        *history = History11{};
        // Slot 0 holds a value in both passes: with count 0 it must be ignored, and with count 1
        // it is the only sample.
        history->samples[0] = 0.7f;
        history->fillCount = count;
        history->writePos = count;
        lpc->update(*history);
        if (count == 1) {
            // The sample at w[319] meets rise[0] and then fall[7], both 0.08.
            const float t = lpc->taperTable[8][0];
            EXPECT_EQ(bits(frame()[319]), bits((0.7f * t) * lpc->taperTable[8][31]));
            EXPECT_EQ(t, 0.08f);
        }
        for (int m = 1; m <= 11; ++m) {
            for (int j = 1; j <= m; ++j) ASSERT_EQ(lpc->coefTable[m][j], 0.0f) << m << "," << j;
        }
    }
}

TEST_F(Lpc11, ShortHistoriesAreTaperedByBothEdges) {
    for (float& s : history->samples) s = 1.0f;
    const float* rise = lpc->taperTable[8];
    // The fall ramp is columns 24 to 31 of row 8 and applies to frame positions 312 to 319.
    const float* fall = lpc->taperTable[8] + 24;
    // n=5 puts every sample at 315..319, under both ramps. n=12 puts them at 308..319, so samples
    // 0..3 get only the rise, 4..7 get both, and 8..11 get only the fall.
    for (std::uint32_t n : {5u, 12u}) {
        SCOPED_TRACE(n);
        history->fillCount = n;
        history->writePos = n;
        lpc->update(*history);
        for (std::uint32_t j = 0; j < n; ++j) {
            const std::uint32_t position = 320 - n + j;
            float expected = 1.0f;
            if (j < 8) expected = expected * rise[j];
            if (position >= 312) expected = expected * fall[position - 312];
            EXPECT_EQ(bits(frame()[position]), bits(expected)) << position;
        }
        // The 24 cells past the frame end stay zero.
        for (int spare = 320; spare < 344; ++spare) ASSERT_EQ(frame()[spare], 0.0f);
    }
}

TEST_F(Lpc11, FullFrameRebuildsTheMiddleSumsOnceAndThenCarriesThem) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    // One short of a full ring.
    for (int i = 0; i < 319; ++i) push(value(random));
    lpc->update(*history);
    EXPECT_TRUE(history->sumsStale);
    push(value(random));
    lpc->update(*history);  // first full frame: the middle part comes from the frame
    EXPECT_FALSE(history->sumsStale);

    // Steady state for a few ring turns, with the write position wrapping.
    for (int i = 0; i < 1000; ++i) {
        push(value(random));
        lpc->update(*history);
    }
    EXPECT_FALSE(history->sumsStale);
    // The carried middle sums stay within float rounding of a fresh rebuild of the same frame.
    auto fresh = std::make_unique<BackwardLpc11>();
    auto copy = std::make_unique<History11>(*history);
    // Forcing the flag makes the fresh analyser rebuild the middle sums from the frame instead of
    // using the carried ones.
    copy->sumsStale = true;
    const double carried0 = history->middleSums[0];
    fresh->update(*copy);
    EXPECT_NEAR(copy->middleSums[0], carried0, 1e-3) << "seed " << seed;
    for (int j = 1; j <= 11; ++j) EXPECT_NEAR(fresh->coefTable[11][j], lpc->coefTable[11][j], 1e-3) << j;
}

TEST_F(Lpc11, CountWrappingWithoutAResetReentersTheFillingPhase) {
    // A repeating pattern of seven values from -0.75 to 0.75 fills the ring exactly once.
    for (int i = 0; i < 320; ++i) push(0.25f * static_cast<float>(i % 7) - 0.75f);
    lpc->update(*history);
    ASSERT_FALSE(history->sumsStale);
    // Acts as if the counter wrapped to 0 while the ring still holds a full frame.
    history->fillCount = 0;
    lpc->update(*history);
    EXPECT_TRUE(history->sumsStale);
    for (int m = 1; m <= 11; ++m) EXPECT_EQ(lpc->coefTable[m][1], 0.0f) << m;
}

// Bit patterns from a separate single-precision model of the analysis (not this code): through the
// filling phase, the first full frame and the carried middle sums, with the write position wrapping
// twice.
TEST_F(Lpc11, RunThroughAllPhasesMatchesTheIndependentModel) {
    const struct {
        std::uint32_t fillCount;
        std::uint32_t a1, a2, a11;
    } checks[] = {
        {100, 0xBE6A76D6, 0xBE6983C4, 0x3EE520C2}, {319, 0xBE1FF9F4, 0xBE1E71C1, 0x3F050577},
        {320, 0xBE1DE615, 0xBE1C5AA7, 0x3F063E97}, {321, 0xBE1AEAC4, 0xBE19C71F, 0x3F072583},
        {500, 0xBE1C9B4D, 0xBE1C6F04, 0x3F038CE9}, {700, 0xBE1EF7E5, 0xBE1EE9B2, 0x3F0327AD},
    };
    // update runs before each push, so at step i fillCount equals i and each listed count is met
    // exactly once.
    std::size_t next = 0;
    for (int i = 0; i <= 700; ++i) {
        lpc->update(*history);
        if (next < std::size(checks) && history->fillCount == checks[next].fillCount) {
            SCOPED_TRACE(checks[next].fillCount);
            EXPECT_EQ(bits(lpc->coefTable[11][1]), checks[next].a1);
            EXPECT_EQ(bits(lpc->coefTable[11][2]), checks[next].a2);
            EXPECT_EQ(bits(lpc->coefTable[11][11]), checks[next].a11);
            ++next;
        }
        // Integers from -50 to 50 divided by 64, an input that is easy to reproduce.
        push(static_cast<float>(((i * 37) % 101 - 50) / 64.0));
    }
    // Fails if any listed count was never reached.
    EXPECT_EQ(next, std::size(checks));
}

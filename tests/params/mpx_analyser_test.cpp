/*
 * Checks the spectrum analyser and the MPX spectrum display built on it. The BlackmanHarris tests
 * cover its window table, its FFT size limits, splitting and merging two channels stored as pairs,
 * and a two-channel transform of a known cosine. The PMpx tests check how a sample rate maps to a
 * bin count and how a summed power maps to a canvas row. They then feed a sine into an OldSamples
 * history, capture view 3, and check where drawSpectrum and a widget update place it on a
 * DisplayCanvas. Each test that builds an analyser or a PMpx calls RealFft::prepare first.
 */
#include "params/BlackmanHarris.h"
#include "params/DisplayCanvas.h"
#include "params/PMpx.h"

#include "ParamsFixture.h"
#include "audio/OldSamples.h"
#include "platform/AlignedNew.h"
#include "platform/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using kestrava::audio::OldSamples;

using namespace kestrava;
using namespace kestrava::params;

namespace {

// Every fed history uses this rate, and feedSine computes phases from it, so a sine's bin is
// frequency / rate x transform size.
constexpr float rate = 192000.0f;

// Fills a history with `count` samples of a sine (level 1.0 = full scale) and captures view 3.
void feedSine(OldSamples& history, double frequency, double level, int count) {
    std::vector<float> block(static_cast<std::size_t>(count));
    // The phase comes from the index within this block, so each call starts again at phase 0.
    for (int i = 0; i < count; ++i) {
        block[static_cast<std::size_t>(i)] =
            static_cast<float>(level * std::sin(2.0 * std::numbers::pi * frequency * i / rate));
    }
    history.append(block.data(), count);
    // The drawing calls below pass view 3, so the capture must use the same index.
    history.captureView(3);
}

// The column with the highest lit row (smallest band top) over levels 1 to 3.
int peakColumn(const DisplayCanvas& canvas, int columns) {
    // bestRow starts above any real row, so the first lit band top replaces it; best stays -1 only
    // when no column has one.
    int best = -1, bestRow = 1 << 30;
    for (int c = 0; c < columns; ++c) {
        // Level 0 is skipped.
        for (int k = 1; k < 4; ++k) {
            // Strict less-than keeps the leftmost column on ties.
            if (canvas.bandTop[k][c] < bestRow) {
                bestRow = canvas.bandTop[k][c];
                best = c;
            }
        }
    }
    return best;
}

}  // namespace

TEST(BlackmanHarris, WindowTableAndSizes) {
    kestrava::platform::RealFft::prepare();
    auto analyser = std::unique_ptr<BlackmanHarris>(new BlackmanHarris);
    ASSERT_TRUE(analyser && analyser->usable());
    // The default order 11 gives a 2048-point transform, and the table holds only the rising half
    // of the window, 1024 entries.
    EXPECT_EQ(analyser->order(), 11);
    EXPECT_EQ(analyser->size(), 2048);
    EXPECT_EQ(analyser->tableLength(), 1024);
    EXPECT_NEAR(analyser->window()[0], 0.0003628, 1e-7);
    EXPECT_LT(analyser->window()[1023], 1.0f);
    EXPECT_GT(analyser->window()[1023], 0.9999f);
    for (int i = 1; i < 1024; ++i) ASSERT_GT(analyser->window()[i], analyser->window()[i - 1]) << i;  // rising half

    // Order 13 is accepted; the derived fields follow from it: mask 8192 - 1 = 8191,
    // analysisLength twice the size.
    ASSERT_TRUE(analyser->setSize(13));
    EXPECT_EQ(analyser->size(), 8192);
    EXPECT_EQ(analyser->tableLength(), 4096);
    EXPECT_GT(analyser->window()[4095], 0.99999f);
    EXPECT_EQ(analyser->fftMask, 8191);
    EXPECT_EQ(analyser->analysisLength, 16384);
    EXPECT_EQ(analyser->analysisStep, 0);
    EXPECT_FALSE(analyser->setSize(14));  // beyond the buffers: refused, order kept
    EXPECT_FALSE(analyser->setSize(0));
    EXPECT_EQ(analyser->order(), 13);
    // Going back to order 11 rebuilds the table with its first entry as before, and the block
    // lengths: circularLength is 2048 + 2.
    ASSERT_TRUE(analyser->setSize(11));
    EXPECT_NEAR(analyser->window()[0], 0.0003628, 1e-7);
    EXPECT_EQ(analyser->blockLength, 2048);
    EXPECT_EQ(analyser->circularLength, 2050);
}

TEST(BlackmanHarris, PairRoutines) {
    const float pairs[] = {1, 2, 3, 4};
    float a[2] = {}, b[2] = {};
    // With count 2, even positions of the pairs go to a and odd positions go to b.
    BlackmanHarris::deinterleave(a, b, pairs, 2);
    EXPECT_EQ((std::vector<float>{a[0], a[1]}), (std::vector<float>{1, 3}));
    EXPECT_EQ((std::vector<float>{b[0], b[1]}), (std::vector<float>{2, 4}));

    const float A[] = {1, 2, 3, 4, 5, 6}, B[] = {7, 8, 9, 10, 11, 12};
    BlackmanHarris::Record records[4] = {};
    // This sentinel must survive the call.
    records[3] = {-1, -1, -1, -1};
    // Record k takes A[2k] and A[2k+1] as a and aIm, and the same two entries of B as b and bIm;
    // for example, record 1 gets 3, 4, 9 and 10.
    BlackmanHarris::interleaveBins(A, B, records, 4);
    const float expected[3][4] = {{1, 2, 7, 8}, {3, 4, 9, 10}, {5, 6, 11, 12}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(records[k].a, expected[k][0]);
        EXPECT_EQ(records[k].aIm, expected[k][1]);
        EXPECT_EQ(records[k].b, expected[k][2]);
        EXPECT_EQ(records[k].bIm, expected[k][3]);
    }
    EXPECT_EQ(records[3].a, -1.0f);  // exactly count/2 + 1 records
}

// The two-channel transform: a cosine on bin 64 of channel A, silence on B.
TEST(BlackmanHarris, ApplyTransformsBothChannels) {
    ASSERT_TRUE(kestrava::platform::RealFft::prepare());
    auto analyser = std::unique_ptr<BlackmanHarris>(new BlackmanHarris);
    ASSERT_TRUE(analyser && analyser->usable());
    const int n = analyser->size();
    for (int i = 0; i < n; ++i) {
        // Only channel a carries the cosine, so every bin of channel b must stay exactly zero
        // after apply.
        analyser->recordBuffer()[i] = {static_cast<float>(std::cos(2.0 * std::numbers::pi * 64 * i / n)), 0, 0, 0};
    }
    ASSERT_TRUE(analyser->apply());
    EXPECT_TRUE(analyser->spectrumReady);
    int peak = 0;
    float peakMag = 0;
    // Bins 0 to n/2 inclusive are the n/2 + 1 records a real transform fills.
    for (int k = 0; k <= n / 2; ++k) {
        const auto& r = analyser->recordBuffer()[k];
        const float mag = std::hypot(r.a, r.aIm);
        if (mag > peakMag) peakMag = mag, peak = k;
        ASSERT_EQ(r.b, 0.0f);
    }
    // With n = 2048 the expected magnitude is 1024 x 0.3635819, about 372.3, within a tolerance of
    // 2.048.
    EXPECT_EQ(peak, 64);
    // The window's mean is its first coefficient: a unit cosine gives N/2 x 0.3635819 at its bin.
    EXPECT_NEAR(peakMag, n / 2 * 0.3635819, n * 0.001);
    analyser->reset();
    EXPECT_FALSE(analyser->spectrumReady);
}

TEST(MpxAnalyser, BinsAndRows) {
    // 62000 / 192000 x 8192 = 2645.3, truncated to 2645 bins.
    EXPECT_EQ(PMpx::binsBelow(8192, 192000.0f, 1, 62000), 2645);
    // At 96000, 62000 lies above the 48000 limit, so the count is 8192 / 2.
    EXPECT_EQ(PMpx::binsBelow(8192, 96000.0f, 1, 62000), 4096);  // the band stops at half the rate
    EXPECT_EQ(PMpx::binsBelow(8192, 0.0f, 1, 62000), 4096);      // no rate yet: counts as 1
    // Sums at or above 110000000 go to row 0, and each tenfold drop moves the row down about 22.22
    // of the 100 rows.
    EXPECT_FLOAT_EQ(PMpx::rowOfSum(110000000.0f, 100), 0.0f);
    EXPECT_NEAR(PMpx::rowOfSum(11000000.0f, 100), 22.22f, 0.01f);
    EXPECT_NEAR(PMpx::rowOfSum(1100000.0f, 100), 44.44f, 0.01f);
    EXPECT_FLOAT_EQ(PMpx::rowOfSum(0.0f, 100), 98.9f);  // silence: the bottom row
    EXPECT_FLOAT_EQ(PMpx::rowOfSum(1e12f, 100), 0.0f);
}

TEST(MpxAnalyser, SineLandsOnItsColumn) {
    ASSERT_TRUE(kestrava::platform::RealFft::prepare());
    TestOwner owner;
    auto history = kestrava::platform::makeAligned<OldSamples>(false);
    history->storedRate.store(rate);
    PMpx mpx(owner, 4, OUTPUT_FM_MPX, history.get());
    DisplayCanvas canvas;
    feedSine(*history, 19000.0, 0.5, 12000);
    // drawSpectrum returns the number of columns it drew; 2645 bins are enough to fill all 1024
    // columns.
    ASSERT_EQ(mpx.drawSpectrum(canvas, 3, 0.0f, 1024, 200), 1024);
    // Bin 19000 / 192000 x 8192 = 810.7 of 2645 spread over columns 0..1023.
    EXPECT_NEAR(peakColumn(canvas, 1024), 810.7 * 1023 / 2645, 2.0);

    // A faster rate leaves fewer bins than columns: one column per bin, plus the last.
    history->storedRate.store(600000.0f);
    // 62000 / 600000 x 8192 = 846.5 gives 846 bins, so 847 columns, whether 1024 or 3000 are asked
    // for.
    EXPECT_EQ(mpx.drawSpectrum(canvas, 3, 0.0f, 1024, 200), 847);
    EXPECT_EQ(mpx.drawSpectrum(canvas, 3, 0.0f, 3000, 200), 847);
    history->storedRate.store(rate);
    EXPECT_EQ(mpx.drawSpectrum(canvas, 3, 0.0f, 1, 200), 1);
    EXPECT_EQ(mpx.drawSpectrum(canvas, 3, 0.0f, 0, 200), 0);
}

// The MPX display takes its canvas size, limited to 1024 x 1023, and never zooms.
TEST(MpxAnalyser, CanvasSizeAndNoZoom) {
    ASSERT_TRUE(kestrava::platform::RealFft::prepare());
    TestOwner owner;
    auto history = kestrava::platform::makeAligned<OldSamples>(false);
    history->storedRate.store(rate);
    PMpx mpx(owner, 4, OUTPUT_FM_MPX, history.get());
    mpx.updateViewFlags();
    EXPECT_FALSE(mpx.isEditable(3));
    feedSine(*history, 1000.0, 0.25, 9000);
    DisplayCanvas canvas;
    WordWriter out;
    // Bit 16 of the header is the force flag that the wave tests also set; it is followed by width
    // 3000, height 5000 and zoom word 32800.
    const std::vector<std::int32_t> group{head(mpx) | (1 << 16), 3000, 5000, 32800};
    applyWidgetUpdate(mpx, RequestContext{3, &canvas}, group, out);
    EXPECT_FLOAT_EQ(mpx.current(), -8192.0f);
    OneWidget w(out.data());
    auto body = w.body();
    // The requested 3000 x 5000 is limited to 1024 x 1023.
    EXPECT_EQ(body.word(), 1024);
    EXPECT_EQ(body.word(), 1023);
    // Each of the 1024 columns carries six words, and reading exactly that many must reach the end
    // of the body.
    for (int c = 0; c < 1024; ++c) {
        for (int k = 0; k < 6; ++k) body.word();
    }
    EXPECT_TRUE(body.atEnd());

    // Without a canvas the widget sends a width of 0 and no columns.
    WordWriter bare;
    applyWidgetUpdate(mpx, RequestContext{3}, group, bare);
    OneWidget b(bare.data());
    auto bareBody = b.body();
    EXPECT_EQ(bareBody.word(), 0);
    // The height is sent as 1023 even without a canvas.
    EXPECT_EQ(bareBody.word(), 1023);
    EXPECT_TRUE(bareBody.atEnd());
}

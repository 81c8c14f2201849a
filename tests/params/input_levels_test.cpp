#include "params/InputLevels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace kestrava::params;

namespace {

struct Tone {
    double hz, amplitude;
};

// `seconds` of a sum of sines, all starting at phase zero.
std::vector<float> tones(double rate, double seconds, const std::vector<Tone>& parts) {
    std::vector<float> out(static_cast<std::size_t>(std::llround(rate * seconds)));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double x = 0;
        for (const Tone& t : parts) x += t.amplitude * std::sin(2.0 * std::numbers::pi * t.hz * i / rate);
        out[i] = static_cast<float>(x);
    }
    return out;
}

// The smallest and largest point of a history so far (views 5 and 3, which must not have read
// the history before).
struct Range {
    float low, high;
};
Range range(LevelHistory& h) {
    return {h.readWindow(5, 0.0f, false).main, h.readWindow(3, 0.0f, true).main};
}

// The newest point (live mode for a moment).
float newest(LevelHistory& h) {
    const float interval = h.interval();
    h.setInterval(-1.0f);
    const float v = h.readWindow(7, 0.0f, true).main;
    h.setInterval(interval);
    return v;
}

}  // namespace

// Every window of a steady signal reads the signal's peak, RMS and pilot amplitude; tones off the
// pilot (audio, the stereo subcarrier's sidebands, RDS) do not leak into the pilot's reading.
TEST(InputLevels, SteadySignals) {
    struct Case {
        const char* name;
        double rate;
        std::vector<Tone> parts;
        double peak, rms, pilot;
    };
    const double root2 = std::numbers::sqrt2;
    const std::vector<Case> cases = {
        {"pilot alone", 192000, {{19000, 0.09}}, 0.09, 0.09 / root2, 0.09},
        {"pilot alone, 176.4 kHz", 176400, {{19000, 0.09}}, 0.09, 0.09 / root2, 0.09},
        {"half-scale 1 kHz, no pilot", 192000, {{1000, 0.5}}, 0.5, 0.5 / root2, 0.0},
        {"composite", 192000, {{1000, 0.4}, {19000, 0.09}, {37000, 0.2}, {39000, 0.2}, {57000, 0.03}}, -1,
         std::sqrt((0.16 + 0.0081 + 0.04 + 0.04 + 0.0009) / 2), 0.09},
        {"composite, 176.4 kHz", 176400, {{1000, 0.4}, {19000, 0.09}, {37000, 0.2}, {39000, 0.2}, {57000, 0.03}},
         -1, std::sqrt((0.16 + 0.0081 + 0.04 + 0.04 + 0.0009) / 2), 0.09},
        {"pilot near 19 kHz only", 192000, {{18950, 0.2}, {19050, 0.2}}, -1, 0.2, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<std::int32_t> rate{static_cast<std::int32_t>(c.rate)};
        InputLevels levels(rate);
        const auto signal = tones(c.rate, 0.2, c.parts);
        levels.push(signal.data(), static_cast<std::int32_t>(signal.size()));
        EXPECT_EQ(levels.pilot().writeIndex(), 10);
        EXPECT_FLOAT_EQ(levels.pilot().interval(), 0.02f);

        const Range pilot = range(levels.pilot()), rms = range(levels.rms()), peak = range(levels.peak());
        EXPECT_NEAR(pilot.low, c.pilot, 1e-4);
        EXPECT_NEAR(pilot.high, c.pilot, 1e-4);
        EXPECT_NEAR(rms.low, c.rms, 1e-4);
        EXPECT_NEAR(rms.high, c.rms, 1e-4);
        if (c.peak >= 0) {
            EXPECT_NEAR(peak.low, c.peak, 1e-3);
            EXPECT_LE(peak.high, c.peak + 1e-6);
        }
    }
}

// The windows run on across blocks: however the input is cut into blocks, the points are the same.
TEST(InputLevels, WindowsSpanBlocks) {
    std::atomic<std::int32_t> rate{192000};
    // A level that changes from window to window, so a window cut wrongly reads differently.
    auto signal = tones(192000, 0.3, {{19000, 0.05}, {3000, 0.2}});
    for (std::size_t i = 0; i < signal.size(); ++i) signal[i] *= static_cast<float>(1.0 + (i / 3840) * 0.1);

    InputLevels whole(rate);
    whole.push(signal.data(), static_cast<std::int32_t>(signal.size()));
    const auto histories = {&InputLevels::peak, &InputLevels::rms, &InputLevels::pilot};
    std::vector<Range> wholeRanges;
    for (auto history : histories) wholeRanges.push_back(range((whole.*history)()));
    for (const std::int32_t block : {1, 7, 1000, 3840, 3841}) {
        SCOPED_TRACE(block);
        InputLevels pieces(rate);
        for (std::size_t at = 0; at < signal.size(); at += static_cast<std::size_t>(block)) {
            const auto n = std::min<std::size_t>(static_cast<std::size_t>(block), signal.size() - at);
            pieces.push(signal.data() + at, static_cast<std::int32_t>(n));
        }
        std::size_t k = 0;
        for (auto history : histories) {
            LevelHistory& a = (whole.*history)();
            LevelHistory& b = (pieces.*history)();
            EXPECT_EQ(b.writeIndex(), a.writeIndex());
            EXPECT_FLOAT_EQ(newest(b), newest(a));
            const Range rb = range(b);
            EXPECT_FLOAT_EQ(rb.low, wholeRanges[k].low);
            EXPECT_FLOAT_EQ(rb.high, wholeRanges[k].high);
            ++k;
        }
    }
    // The level grows by a tenth of the first window's per window.
    EXPECT_NEAR(newest(whole.pilot()), 0.05 * 2.4, 1e-4);
}

// No rate, no windows; a new rate drops the window in progress and measures at the new rate.
TEST(InputLevels, RateChanges) {
    std::atomic<std::int32_t> rate{0};
    InputLevels levels(rate);
    const auto at192 = tones(192000, 0.05, {{19000, 0.3}});
    levels.push(at192.data(), static_cast<std::int32_t>(at192.size()));
    EXPECT_EQ(levels.pilot().writeIndex(), 0);

    rate = 192000;
    levels.push(at192.data(), 3000);  // most of a window
    rate = 176400;
    const auto at176 = tones(176400, 0.02, {{19000, 0.1}});  // exactly one window at the new rate
    levels.push(at176.data(), static_cast<std::int32_t>(at176.size()));
    EXPECT_EQ(levels.pilot().writeIndex(), 1);
    EXPECT_NEAR(newest(levels.pilot()), 0.1, 1e-4);
    EXPECT_NEAR(newest(levels.peak()), 0.1, 1e-3);
}

// A sample that is no number reads as a full-scale peak and leaves the other levels finite.
TEST(InputLevels, SamplesThatAreNoNumbers) {
    std::atomic<std::int32_t> rate{192000};
    InputLevels levels(rate);
    auto signal = tones(192000, 0.02, {{19000, 0.09}});
    signal[100] = std::numeric_limits<float>::quiet_NaN();
    signal[200] = std::numeric_limits<float>::infinity();
    levels.push(signal.data(), static_cast<std::int32_t>(signal.size()));
    EXPECT_EQ(newest(levels.peak()), 1.0f);
    EXPECT_TRUE(std::isfinite(newest(levels.rms())));
    EXPECT_NEAR(newest(levels.pilot()), 0.09, 2e-3);
}

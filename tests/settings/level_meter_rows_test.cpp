// The running encoder's level meters over the composite test signal, read as a client reads them:
// the words of one "/update" group.
#include "settings/LevelMeterRows.h"

#include "audio/soundcard/CompositeTestSignal.h"
#include "params/PMeter.h"
#include "params/ParamTable.h"
#include "params/WidgetUpdate.h"
#include "params/WordWriter.h"
#include "params/ids/ParamIdName.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using namespace kestrava;
using namespace kestrava::params;

namespace {

constexpr int clientView = 3;

// The words of a forced, expanded group for the meter (header included).
std::vector<std::uint16_t> expandedWords(Param& meter) {
    WordWriter out;
    const std::vector<std::int32_t> group{static_cast<std::int32_t>(meter.id()) | (1 << 16) | (1 << 17)};
    applyWidgetUpdate(meter, RequestContext{clientView}, group, out);
    return out.data();
}

// A text as the exchange writes it: a length word, then two characters per word, the first high.
std::vector<std::uint16_t> textWords(const std::string& s) {
    std::vector<std::uint16_t> w{static_cast<std::uint16_t>(s.size())};
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const auto low = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0u;
        w.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(s[i]) << 8 | low));
    }
    return w;
}

}  // namespace

TEST(LevelMeterRows, MetersOverTheCompositeTestSignal) {
    const std::atomic<std::int32_t> rate{192000};
    InputLevels levels(rate);
    audio::soundcard::CompositeTestSignal signal(192000);
    std::vector<float> block(1024);
    for (int i = 0; i < 188; ++i) {  // a second
        signal.generate(block.data(), block.size());
        levels.push(block.data(), static_cast<std::int32_t>(block.size()));
    }

    ParamTable owner;
    auto meters = settings::buildLevelMeters(owner, levels);
    ASSERT_EQ(meters.size(), 3u);
    const char* names[] = {"OUTPUT_LEVEL_INPUT", "OUTPUT_LEVEL_INPUT2", "OUTPUT_LEVEL_INPUT3"};
    const char* titles[] = {"Input peak", "Input RMS", "Pilot"};
    std::vector<std::uint16_t> mainWords;
    for (std::size_t k = 0; k < meters.size(); ++k) {
        SCOPED_TRACE(titles[k]);
        Param& meter = *meters[k];
        EXPECT_STREQ(getParamIdName(meter.id()), names[k]);
        EXPECT_EQ(meter.kind(), 14);
        meter.updateViewFlags();
        owner.registerParam(meter);
        dynamic_cast<PMeter&>(meter).refresh(clientView, 0.0f);

        const auto words = expandedWords(meter);
        const auto title = textWords(titles[k]);
        ASSERT_EQ(words.size(), 6 + title.size() + 11 + 6);
        EXPECT_EQ(words[0], 5);  // DISPLAYONE
        EXPECT_EQ(words[1], words.size() - 6);
        EXPECT_EQ(words[3], static_cast<std::uint16_t>(meter.id()));
        EXPECT_EQ(words[5] & 8, 8);
        EXPECT_EQ(std::vector<std::uint16_t>(words.begin() + 6, words.begin() + 6 + static_cast<long>(title.size())),
                  title);
        // Grows from its start, on a percent scale of 100 units, steps 10 and 5.
        const std::vector<std::uint16_t> scale{0, 2, 0, 100, 0, 0, 0, 10, 0, 5, 0};
        const auto at = words.begin() + 6 + static_cast<long>(title.size());
        EXPECT_EQ(std::vector<std::uint16_t>(at, at + 11), scale);
        // main, second (none), limit (none), median, colour, empty error text.
        const std::vector<std::uint16_t> state(at + 11, words.end());
        EXPECT_EQ(state[1], 0xFFFF);
        EXPECT_EQ(state[2], 0xFFFF);
        EXPECT_EQ(state[4], 0);
        EXPECT_EQ(state[5], 0);
        mainWords.push_back(state[0]);
    }
    // The pilot at 9 % of full scale: 0.09 x 16384 = 1475; the RMS of the whole signal above
    // it, its peak near full scale.
    EXPECT_NEAR(mainWords[2], 1475, 8);
    EXPECT_GT(mainWords[1], mainWords[2]);
    EXPECT_GT(mainWords[0], 0.9 * 16384);
}

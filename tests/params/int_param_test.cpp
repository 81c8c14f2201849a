// Integer parameters: slider steps, typed text, texts and their words.
#include "params/PInt.h"
#include "params/TextCatalog.h"

#include "params/ParamsFixture.h"

#include <gtest/gtest.h>

#include <bit>

using namespace kestrava::params;
using kestrava::ParamId;

namespace {
const ParamId intId = static_cast<ParamId>(500);

// Fixture holding a PInt from 0 to 255 with default 12 and format "%d packets"; its text width and
// view flags are updated before each test.
struct Packets : testing::Test {
    TestOwner owner;
    PInt p{owner, 4, intId, 6, 0, 255, 4096, 12, ShortKey("EC"), noNames(), NamePair("Delay"),
           "Error correction size / Delay", "%d packets"};
    void SetUp() override {
        p.updateTextWidth();
        p.updateViewFlags();
    }
    // A slider command through the update step, from view 3.
    void command(std::int32_t c, float amount, std::int32_t mode) {
        update(p, 3, {head(p), c, std::bit_cast<std::int32_t>(amount), mode});
    }
    // Sends typed text as command 3, then the length, then one word per byte. The unsigned char
    // cast keeps bytes above 127 from turning negative.
    void typed(std::string_view text) {
        std::vector<std::int32_t> v{head(p), 3, static_cast<std::int32_t>(text.size())};
        for (char ch : text) v.push_back(static_cast<unsigned char>(ch));
        update(p, 3, v);
    }
};
}  // namespace

TEST_F(Packets, ExpandedWordsThroughTheReader) {
    // The save text 7 sets the saved position and setValue(12) sets the current one. With the step
    // base 255 equal to the span, positions equal values.
    p.setFromSaveText(0, "7");
    p.setValue(12);
    OneWidget w(update(p, 3, {head(p, true)}));
    EXPECT_EQ(w.widget.header.type, SLIDER);
    auto c = w.body();
    const auto slider = replyreader::readSliderDescription(c);
    const auto field = replyreader::readTextFieldDescription(c);
    EXPECT_EQ(slider.stepsNormal, 1);
    EXPECT_EQ(slider.stepsDrag, 1);
    EXPECT_EQ(slider.stepsFast, 10);
    EXPECT_EQ(field.maxLen, 28);
    EXPECT_FALSE(field.isPassword);
    EXPECT_EQ(field.hashWithId, -1);
    const auto state = replyreader::readNumberState(c);
    EXPECT_EQ(state.stepBase, 255);
    EXPECT_EQ(state.currentPosition, 12);
    EXPECT_EQ(state.savedPosition, 7);
    EXPECT_EQ(state.valueText, "12 packets");
    EXPECT_EQ(state.editableText, "12");
    EXPECT_TRUE(c.atEnd());
}

TEST_F(Packets, StepCommands) {
    struct Case { std::int64_t from; float steps; std::int32_t mode; std::int64_t to; };
    // The step counts are 1, 1 and 10. Mode 0 moves by one and stops at 255. Mode 2 moves to the
    // next multiple of ten in its direction (3 to 10, 15 to 10). Mode 1 moves by the amount
    // itself, 100 + 3 = 103.
    for (const Case& k : {Case{254, 1.0f, 0, 255}, Case{255, 1.0f, 0, 255}, Case{3, 1.0f, 2, 10},
                          Case{251, 1.0f, 2, 255}, Case{15, -1.0f, 2, 10}, Case{100, 3.0f, 1, 103}}) {
        p.setValue(k.from);
        command(2, k.steps, k.mode);
        EXPECT_EQ(p.current(), k.to) << "from " << k.from << " by " << k.steps << " mode " << k.mode;
    }
    p.setValue(0);
    // Command 1 takes the amount as a slider fraction: 0.5 × 255 = 127.5 steps.
    command(1, 0.5f, 0);
    EXPECT_EQ(p.current(), 128) << "127.5 steps round away from zero";
    // Bad numbers in the group never move the value and are reported.
    p.setValue(50);
    command(1, std::numeric_limits<float>::quiet_NaN(), 0);
    command(2, 1e30f, 2);
    EXPECT_EQ(p.current(), 255);
    // A group one word short leaves the value at 255; by this point the owner holds one warning.
    update(p, 3, {head(p), 2, std::bit_cast<std::int32_t>(1.0f)});  // mode missing
    EXPECT_EQ(p.current(), 255);
    EXPECT_EQ(owner.warnings.size(), 1u);
}

TEST_F(Packets, TypedTextWithAndWithoutTheCompanionValue) {
    // 300 lies above 255 and is refused, a leading space and trailing letters are skipped, and
    // empty text changes nothing.
    typed("300");
    EXPECT_EQ(p.current(), 12);
    typed(" 42abc");
    EXPECT_EQ(p.current(), 42);
    typed("");
    EXPECT_EQ(p.current(), 42);

    PInt rate(owner, 4, intId, 6, 0, 512, 16384, 20, ShortKey("R"), noNames(), noNames(), "Limit", "%d kbit/s");
    // With a companion value of 100, shown and typed numbers are the value plus 100: 20 shows as
    // 120, and 150 stores 50. 99 would be -1, below the minimum, so it is refused.
    rate.setCompanionValue(100);
    EXPECT_EQ(rate.getText(3), "120 kbit/s");
    EXPECT_EQ(rate.getFieldText(3), "120");
    EXPECT_TRUE(rate.setFromTypedText("150", true));
    EXPECT_EQ(rate.current(), 50);
    EXPECT_FALSE(rate.setFromTypedText("99", true));
    // Setting the same companion value again marks no view as changed.
    rate.valueChanged.clear(allViewBits);
    rate.setCompanionValue(100);
    EXPECT_EQ(rate.valueChanged.word(), 0u);
}

TEST_F(Packets, SaveAndDisplayTexts) {
    PInt wide(owner, 4, intId, 8, -1000000000, 1000000000, 1000, 0, ShortKey("W"), noNames(), noNames(), "W", "%d");
    wide.setValue(-5);
    EXPECT_EQ(wide.saveText(0), "-5");
    // Loaded texts truncate toward zero (12.9 to 12, -3.7 to -3), accept exponents, and read
    // non-numbers as 0.
    for (auto [text, value] : {std::pair{"12.9", 12}, {"-3.7", -3}, {"1e3", 1000}, {"abc", 0}}) {
        wide.setFromSaveText(0, text);
        EXPECT_EQ(wide.current(), value) << text;
    }
    wide.setValue(123456789);
    EXPECT_EQ(wide.displayText(), "1234567");
    // Unchanged format: no second marking.
    p.valueChanged.clear(allViewBits);
    p.updateTextWidth();
    EXPECT_EQ(p.valueChanged.word(), 0u);
}

TEST(PDec, TypedDigitsAndTexts) {
    TestOwner o;
    PDec port(o, 4, static_cast<ParamId>(501), 5, 8854, ShortKey("P"), noNames(), NamePair("Port"), "Port", "%d");
    port.updateTextWidth();
    EXPECT_EQ(port.getMaxLen(), 5);
    EXPECT_EQ(port.maximum(), 99999);
    // Only digits count: a minus is ignored, a leading zero drops out, and reading stops at the
    // first non-digit, so 8a0 gives 8. Text with no leading digit and six digits are both refused.
    for (auto [text, value] : {std::pair{"-80", 80}, {"080", 80}, {"8a0", 8}}) {
        port.setValue(1);
        EXPECT_TRUE(port.setFromTypedText(text, true)) << text;
        EXPECT_EQ(port.current(), value) << text;
    }
    EXPECT_FALSE(port.setFromTypedText("none", true));
    EXPECT_FALSE(port.setFromTypedText("123456", true));
    EXPECT_EQ(port.getFieldText(0), "8");
    EXPECT_EQ(port.widgetType(), DEC);
}

TEST(PDec, PortsOutsideOneTo65535AreRefusedNeverWrapped) {
    TestOwner o;
    PDec port(o, 4, static_cast<ParamId>(501), 5, 8854, ShortKey("P"), noNames(), NamePair("Port"), "Port", "%d");
    port.setValue(9000);
    // The field still declares five digits (the page's widget words stay as they were).
    EXPECT_EQ(port.minimum(), 0);
    EXPECT_EQ(port.maximum(), 99999);
    // Each refused number is reported once by setFromTypedText and once by applyFromUser, so four
    // numbers give eight warnings.
    for (const char* typed : {"84956", "65536", "0", "99999"}) {
        EXPECT_FALSE(port.setFromTypedText(typed, true)) << typed;
        EXPECT_FALSE(port.applyFromUser(-1, std::stoll(typed))) << typed;
        EXPECT_EQ(port.current(), 9000) << typed;
    }
    ASSERT_EQ(o.warnings.size(), 8u);
    EXPECT_EQ(o.warnings[0], "Port 84956 refused: a port is a number from 1 to 65535; 9000 is kept");
    EXPECT_TRUE(port.setFromTypedText("65535", true));
    EXPECT_TRUE(port.applyFromUser(-1, 1));
    EXPECT_EQ(port.current(), 1);
    // A stored port out of range is refused on load, with a line, and the default kept.
    o.warnings.clear();
    // On load each out-of-range port gives one warning and falls back to the default 8854, even
    // after setValue(1).
    for (const char* stored : {"84956", "0"}) {
        port.setValue(1);
        port.setFromSaveText(0, stored);
        EXPECT_EQ(port.current(), 8854) << stored;
    }
    ASSERT_EQ(o.warnings.size(), 2u);
    EXPECT_NE(o.warnings[0].find("\"84956\" is out of range; the default is kept"), std::string::npos) << o.warnings[0];
}

TEST(PInt, TranslatedFormatThatDoesNotCheckOutFallsBack) {
    // The catalog translates only formats, always to "%s %n". retranslate stores that format, yet
    // the text still comes out through "%d packets".
    struct Bad : TextCatalog {
        std::optional<std::string> translate(std::string_view, TextMode mode) const override {
            return mode == TextMode::format ? std::optional<std::string>("%s %n") : std::nullopt;
        }
    } catalog;
    TestOwner o;
    o.catalog = &catalog;
    PInt p(o, 4, intId, 6, 0, 255, 4096, 12, ShortKey("EC"), noNames(), noNames(), "N", "%d packets");
    p.retranslate();
    EXPECT_EQ(p.format(), "%s %n");
    EXPECT_EQ(p.getText(0), "12 packets");
}

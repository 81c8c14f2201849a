/*
 * Checks the paragraph layout of the dynamics help texts in helpTextTable: empty paragraphs in
 * section heads, texts that embed or extend others, stated lengths, endings and exact wordings,
 * and which identifiers share one text constant. dynText views a slot for content checks, while
 * dynPointer returns the raw pointer, so sharing is tested as identity rather than equal text.
 * dynParagraphs splits on double line feeds, and most checks here are paragraph counts from it.
 */
#include "texts/HelpTextTable.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

using namespace kestrava;
using kestrava::texts::helpTextTable;

namespace {

// The view is sized from the NUL-terminated text; the id indexes the table directly, so it must be
// a valid index.
std::string_view dynText(std::int32_t id) { return helpTextTable.text[static_cast<std::size_t>(id)]; }
const char* dynPointer(std::int32_t id) { return helpTextTable.text[static_cast<std::size_t>(id)]; }

// Paragraphs as separated by "\n\n"; an empty paragraph (four line feeds) shows as an empty entry.
std::vector<std::string_view> dynParagraphs(std::string_view text) {
    // Example: "a\n\n\n\nb" splits into "a", "" and "b". Three line feeds leave a piece that
    // starts with a line feed, and an empty text gives one empty entry.
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t at = text.find("\n\n");
        out.push_back(text.substr(0, at));
        // The last piece is pushed before the npos check, so a text without a break still counts
        // as one paragraph.
        if (at == std::string_view::npos) return out;
        // Only the two line feeds found are skipped; any further ones stay in front of the next
        // piece.
        text.remove_prefix(at + 2);
    }
}

bool dynEndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

// Heads whose title line is followed by an empty paragraph, and how many paragraphs follow it.
TEST(HelpTextDynamicsSectionsTest, EmptyParagraphsWhereTheHeadsHaveThem) {
    struct Case {
        std::int32_t id;
        std::string_view title;
        std::size_t pieces;  // paragraphs including the empty one
    };
    const Case cases[] = {
        {ID_SUBLEVEL_PHEQ, "Purposely introduce non-phase linear behavior.", 3},
        {ID_SUBLEVEL_NEW_AGC_BASS, "Adds a lot of low end bass to (mostly older) tracks that lack such bass.", 3},
    };
    for (const Case& c : cases) {
        const auto parts = dynParagraphs(dynText(c.id));
        // ASSERT rather than EXPECT, so that parts[2] below stays in range.
        ASSERT_EQ(parts.size(), c.pieces) << c.id;
        EXPECT_EQ(parts[0], c.title) << c.id;
        EXPECT_TRUE(parts[1].empty()) << c.id;
        EXPECT_FALSE(parts[2].empty()) << c.id;
    }
    // The auto EQ head: title, empty paragraph, then more than one paragraph.
    const auto autoEq = dynParagraphs(dynText(ID_SUBLEVEL_NCME));
    // ASSERT keeps autoEq[1] below in range.
    ASSERT_GT(autoEq.size(), 3u);
    EXPECT_TRUE(autoEq[1].empty());
    // The classic multiband head: eight paragraphs after the title, one empty paragraph among them.
    const std::string_view classic = dynText(ID_SUBLEVEL_MULTIBAND);
    EXPECT_EQ(dynParagraphs(classic).size(), 10u);
    // find equal to rfind means four line feeds start at no more than one place; with the ten
    // pieces counted above this leaves the one empty paragraph.
    EXPECT_EQ(classic.find("\n\n\n\n"), classic.rfind("\n\n\n\n"));
    // This text must hold at least one empty paragraph.
    EXPECT_NE(dynText(ID_OPEN_GENCOM_LOSSY).find("\n\n\n\n"), std::string_view::npos);
}

// Texts built from other texts: the pre-AGC runs into the AGC's text, the band level runs into the
// target level's explanation, and one side chain text extends another.
TEST(HelpTextDynamicsSectionsTest, TextsThatRunIntoOthers) {
    const std::string_view agc = dynText(ID_SUBLEVEL_AGC);
    const std::string_view pre = dynText(ID_SUBLEVEL_AGC_PRE);
    const std::string_view preTitle =
        "The pre-AGC is an extra AGC intended to handle very loud sounds, such as when using voice tracking.";
    // The text opens with the title and a paragraph break.
    EXPECT_EQ(pre.substr(0, preTitle.size() + 2), std::string(preTitle) + "\n\n");
    // The whole AGC text, followed by " .", closes the pre-AGC text.
    EXPECT_TRUE(dynEndsWith(pre, std::string(agc) + " .")) << pre;
    // The sentence on the settings runs straight on into the AGC's text, without a paragraph break.
    const std::size_t agcAt = pre.find(agc);
    ASSERT_NE(agcAt, std::string_view::npos);
    // The first break after the title is the AGC text's own first break, so the sentence between
    // them holds no break.
    EXPECT_EQ(pre.find("\n\n", preTitle.size() + 2), agcAt + agc.find("\n\n"));

    const std::string_view target = dynText(PARAM_NCME_threshold_band0);
    const std::string_view mixed = dynText(PARAM_NCME_amplification_out_band0);
    // targetBody drops the target's first paragraph and the break after it.
    const std::string_view targetBody = target.substr(target.find("\n\n") + 2);
    EXPECT_TRUE(dynEndsWith(mixed, "\n\n" + std::string(targetBody) + " . ")) << mixed;
    // 5 removes the "\n\n" before the body and the " . " after it; the part in front must split
    // into three paragraphs.
    EXPECT_EQ(dynParagraphs(mixed.substr(0, mixed.size() - targetBody.size() - 5)).size(), 3u);
    // The bass variant uses the very same constant, not a copy.
    EXPECT_EQ(dynPointer(PARAM_NCME_BASS_amplification_out_band0), mixed.data());

    const std::string_view sideChain = dynText(ID_SUBLEVEL_LLB_SIDECHAIN);
    EXPECT_EQ(dynPointer(ID_SUBLEVEL_SINGLEBAND2_SIDECHAIN), sideChain.data());
    // The shared side chain text has two paragraphs, and the extended one adds exactly one more
    // behind a paragraph break.
    EXPECT_EQ(dynParagraphs(sideChain).size(), 2u);
    const std::string_view extended = dynText(ID_SUBLEVEL_SINGLEBAND1_SIDECHAIN);
    EXPECT_EQ(extended.substr(0, sideChain.size() + 2), std::string(sideChain) + "\n\n");
    EXPECT_EQ(dynParagraphs(extended).size(), 3u);
}

// Lengths, endings and marks stated for single texts.
TEST(HelpTextDynamicsSectionsTest, StatedLengthsEndingsAndMarks) {
    EXPECT_EQ(dynText(ID_OPEN_SINGLE_GATE3).size(), 421u);
    // Both identifiers point at one constant, so the 421 characters hold for both.
    EXPECT_EQ(dynPointer(ID_SUBLEVEL_MULTIBAND5_GATE), dynPointer(ID_OPEN_SINGLE_GATE3));
    EXPECT_EQ(dynParagraphs(dynText(ID_OPEN_SINGLE_GATE3)).size(), 2u);

    EXPECT_EQ(dynText(PARAM_Singleband2_up_travel_factor).size(), 4100u);
    EXPECT_EQ(dynPointer(PARAM_Singleband1_up_travel_factor), dynPointer(PARAM_Singleband2_up_travel_factor));
    EXPECT_EQ(dynPointer(PARAM_Multiband3_up_travel_factor_band0), dynPointer(PARAM_Singleband2_up_travel_factor));

    // 99 includes the trailing blank checked next.
    EXPECT_EQ(dynText(PARAM_Singleband2_continuous_release).size(), 99u);
    EXPECT_TRUE(dynEndsWith(dynText(PARAM_Singleband2_continuous_release), " "));
    EXPECT_TRUE(dynEndsWith(dynText(ID_SUBLEVEL_BIYF), "Output: "));

    const std::string_view speeds = dynText(ID_OPEN_SINGLE_SPEEDS1);
    EXPECT_EQ(dynPointer(ID_SUBLEVEL_MULTIBAND3_SPEEDS), speeds.data());
    EXPECT_EQ(dynParagraphs(speeds).size(), 2u);
    EXPECT_EQ(dynParagraphs(speeds)[0], "Attack, release and ratio.");
    EXPECT_TRUE(dynEndsWith(speeds, " "));

    const auto bands = dynParagraphs(dynText(ID_SUBLEVEL_AGC_BANDS));
    // ASSERT keeps bands[1] in range.
    ASSERT_GE(bands.size(), 3u);
    EXPECT_EQ(bands[0], "Select 1, 2 or 3 bands AGC.");
    EXPECT_EQ(bands[1].substr(0, 3), "[b]");
    // The bold mark is opened in the second paragraph but "[/b]" appears nowhere in the text.
    EXPECT_EQ(dynText(ID_SUBLEVEL_AGC_BANDS).find("[/b]"), std::string_view::npos);

    EXPECT_EQ(dynText(PARAM_multibandAgc_matrix_reducestereo), "If set below 100%, reduces the effect of Link error '10613'.");
    // 42 is the length of the expected sentence, so only the opening of this text is fixed.
    EXPECT_EQ(dynText(PARAM_multibandAgc_matrix_reducestereo_channelmix_max).substr(0, 42),
              "Changes the behavior of Link error '2610'.");
    EXPECT_EQ(dynText(PARAM_StereoLimitAzimuth),
              "Maximum tape head displacement (assuming cassette tapes) to be detected and resolved.\n\n0 disables "
              "this filter. Suggested value: 40 &mu;m.");
}

// How many paragraphs the section heads have after their title lines.
TEST(HelpTextDynamicsSectionsTest, ParagraphsOfTheHeads) {
    struct Case {
        std::int32_t id;
        std::size_t paragraphs;
    };
    const Case cases[] = {
        {ID_SUBLEVEL_STEREO_IMAGE, 3}, {ID_SUBLEVEL_STEREO_DELAY, 4},       {ID_SUBLEVEL_EQ, 2},
        {ID_SUBLEVEL_MULTIBAND3, 5},   {ID_SUBLEVEL_MULTIBAND5, 3},         {ID_SUBLEVEL_BASSEFFECTS, 4},
        {ID_SUBLEVEL_LIMITINGCLIPPING, 2}, {ID_OPEN_SINGLE1_NONSTANDARDATTACK, 3},
        {ID_SUBLEVEL_STEREO_FAKE, 1},  {ID_SUBLEVEL_LOUDNESS_CPU, 1},       {ID_SUBLEVEL_NCME_BASS, 1},
    };
    // The id goes into each failure message, so a failing case names its head.
    for (const Case& c : cases) EXPECT_EQ(dynParagraphs(dynText(c.id)).size(), c.paragraphs) << c.id;
    EXPECT_EQ(dynPointer(ID_SUBLEVEL_MULTIBAND3_BURST), dynPointer(ID_OPEN_SINGLE1_NONSTANDARDATTACK));
    EXPECT_EQ(dynPointer(ID_OPEN_SINGLE_NONSTANDARDATTACK), dynPointer(ID_OPEN_SINGLE1_NONSTANDARDATTACK));
    // The place text serves nine rows.
    for (const std::int32_t id : {PARAM_NCME_BASS_after_mb1, ID_DorvelBass_PLACE_0, ID_BD_PLACE, PARAM_BassDorvel_place,
                                  ID_OPEN_BB_PLACE, PARAM_bassboost_before_mb, ID_OPEN_BASSCLIPPER_PLACE,
                                  PARAM_BassClipper_Location})
        EXPECT_EQ(dynPointer(id), dynPointer(PARAM_equalizer_before_mb)) << id;
    EXPECT_EQ(dynText(PARAM_equalizer_before_mb), "Sets the place in the processing chain.");
}

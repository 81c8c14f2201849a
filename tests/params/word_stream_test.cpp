// The common encodings of the "/update" exchange, checked against the protocol's stated words.
#include "params/RequestValues.h"
#include "params/WireContext.h"
#include "params/WordWriter.h"

#include "params/ReplyReader.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace kestrava::params;
using Words = std::vector<std::uint16_t>;

// Each text goes out as a length word and then two characters per word, the first in the high
// byte, so "abc" gives 3, 0x6162, 0x6300 with a zero low byte as padding. The empty text is just
// the length 0. A 32-bit number goes out low half first: -9999 is 0xFFFFD8F1, so 0xD8F1 comes
// before 0xFFFF.
TEST(WordStream, TextsAndNumbersHaveTheStatedWords) {
    WordWriter out;
    out.text("abc", 100);
    EXPECT_EQ(out.data(), (Words{3, 0x6162, 0x6300}));
    out.clear();
    out.text("", 100);
    EXPECT_EQ(out.data(), (Words{0}));
    out.clear();
    out.number32(-9999);
    out.number32(-1);
    EXPECT_EQ(out.data(), (Words{0xD8F1, 0xFFFF, 0xFFFF, 0xFFFF}));
    // Low byte first on the connection.
    EXPECT_EQ(out.bytes(), (std::vector<std::uint8_t>{0xF1, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    out.clear();
    // 120 characters with a limit of 100 go out as length 100 plus 50 words of pairs, 51 words in
    // all.
    out.text(std::string(120, 'x'), 100);
    EXPECT_EQ(out.data()[0], 100);
    EXPECT_EQ(out.size(), 51u);
}

// maxChars counts characters, not bytes: with a limit of 2 the third case keeps two characters
// that take five bytes. A NUL ends the text, so "a\0..." gives "a". A single byte that is not
// valid UTF-8 becomes two bytes.
TEST(WordStream, TextsGoOutAsUtf8) {
    // The browser reads UTF-8: a stored UTF-8 text goes out as it is, anything else is Latin-1.
    const struct {
        std::string stored;
        std::size_t maxChars;
        std::string sent;
    } cases[] = {
        {"Stra\xDF" "e \xB5s \xFF", 100, "Stra\xC3\x9F" "e \xC2\xB5s \xC3\xBF"},
        {"caf\xC3\xA9 5 \xE2\x82\xAC", 100, "caf\xC3\xA9 5 \xE2\x82\xAC"},
        {"\xC3\xA9\xE2\x82\xAC\xC3\xA9", 2, "\xC3\xA9\xE2\x82\xAC"},  // cut between characters
        {"\xE9\xE9\xE9", 2, "\xC3\xA9\xC3\xA9"},
        {"\xC0\xAF", 100, "\xC3\x80\xC2\xAF"},         // an overlong form is no UTF-8
        {"\xED\xA0\x80", 100, "\xC3\xAD\xC2\xA0\xC2\x80"},  // nor a surrogate
        {"ab\xC3", 100, "ab\xC3\x83"},                  // nor a cut sequence
        {std::string("a\0\xE9", 3), 100, "a"},
    };
    // The INT_MIN written after the text, read back and followed by atEnd, shows that the length
    // word matches the words the text really took on the connection.
    for (const auto& c : cases) {
        WordWriter out;
        out.text(c.stored, c.maxChars);
        out.number32(INT_MIN);
        const Words words = replyreader::wordsFromBytes(out.bytes());
        replyreader::Cursor r(words);
        EXPECT_EQ(r.text(), c.sent) << c.stored;
        EXPECT_EQ(r.number32(), INT_MIN);
        EXPECT_TRUE(r.atEnd());
    }
}

// number32(1) joins the value at 1 as the low 16 bits with the value at 2 as the high 16 bits; the
// 7 at index 0 is never read. For example 55537 is 0xD8F1 and 65535 is 0xFFFF, giving 0xFFFFD8F1,
// which is -9999; 0 and 32768 give 0x80000000, which is INT_MIN.
TEST(RequestValues, ThirtyTwoBitNumbersFromTwoHalves) {
    struct Case { std::int32_t low, high; std::int32_t expected; };
    for (const Case& c : {Case{55537, 65535, -9999}, Case{65535, 32767, INT_MAX}, Case{0, 32768, INT_MIN},
                          Case{320, 0, 320}}) {
        const std::vector<std::int32_t> v{7, c.low, c.high};
        EXPECT_EQ(RequestValues(v).number32(1), c.expected) << c.low << "," << c.high;
    }
}

// A half above 65535, a group that ends before the high half, and an empty group all give an empty
// result; each failure leaves a message in problem().
TEST(RequestValues, BadNumbersAreRefusedWithOneProblem) {
    const std::vector<std::int32_t> halfOutside{7, 65536, 0};
    const RequestValues a(halfOutside);
    EXPECT_FALSE(a.number32(1));
    EXPECT_FALSE(a.problem().empty());
    const std::vector<std::int32_t> shortGroup{7, 5};
    const RequestValues b(shortGroup);
    EXPECT_FALSE(b.number32(1));
    EXPECT_FALSE(b.at(2));
    EXPECT_FALSE(b.problem().empty());
    const RequestValues empty{std::span<const std::int32_t>{}};
    EXPECT_EQ(empty.count(), 0);
    EXPECT_FALSE(empty.at(1));
}

// text(pos, max) reads a length at pos and then that many character numbers. pos is moved past all
// of them even when the text is cut at max, so the next read starts at the right place.
TEST(RequestValues, Texts) {
    auto chars = [](std::string_view s) {
        std::vector<std::int32_t> v{static_cast<std::int32_t>(s.size())};
        for (char c : s) v.push_back(static_cast<unsigned char>(c));
        return v;
    };
    {  // longer than the field: cut, but every character number consumed
        std::vector<std::int32_t> v{1};
        auto t = chars("abcdefghijkl");
        v.insert(v.end(), t.begin(), t.end());
        v.push_back(99);
        const RequestValues r(v);
        int pos = 1;
        EXPECT_EQ(r.text(pos, 10), "abcdefghij");
        // The length sits at 1 and the twelve characters at 2 to 13, so pos ends at 14, on the
        // trailing 99.
        EXPECT_EQ(pos, 14);
    }
    {  // 0x141 arrives as 'A'
        // Only the low byte of a character number is kept: 0x141 gives 0x41.
        const std::vector<std::int32_t> v{1, 1, 0x141};
        const RequestValues r(v);
        int pos = 1;
        EXPECT_EQ(r.text(pos, 10), "A");
    }
    {  // length zero and a field of length zero give the empty text
        const std::vector<std::int32_t> v{1, 0, 3, 'a', 'b', 'c'};
        const RequestValues r(v);
        int pos = 1;
        EXPECT_EQ(r.text(pos, 10), "");
        // The first read consumes only the length 0 and leaves pos at 2. The second consumes the
        // length 3 and its three characters but returns nothing, ending at 6.
        EXPECT_EQ(r.text(pos, 0), "");
        EXPECT_EQ(pos, 6);
    }
    struct Bad { const char* what; std::vector<std::int32_t> v; };
    for (const Bad& b : {Bad{"length past the group", {1, 5, 'a', 'b'}},
                         Bad{"no length", {1}},
                         Bad{"NUL", {1, 2, 'a', 0}},
                         Bad{"control byte", {1, 2, 'a', 0x1b}}}) {
        const RequestValues r(b.v);
        int pos = 1;
        EXPECT_FALSE(r.text(pos, 100)) << b.what;
        EXPECT_FALSE(r.problem().empty()) << b.what;
        // Even on a failed read, pos never goes more than one past the last value.
        EXPECT_LE(pos, r.count() + 1) << b.what;
    }
}

// In head, the low bits carry the widget id 12, bits 16 and 17 set force and expand, and the part
// from bit 18 up is a signed amount (read back as head >> 18). For example, client 3 with +1
// expects view 4, and client 4 with +1 also expects 4. Client 29 with +1 expects view 30 with
// force set, even though bit 16 is clear.
TEST(WidgetContext, EffectiveViewStaysInTheClientsPair) {
    struct Case { int client; std::int32_t head; int view; bool force, expand; };
    const int up1 = 1 << 18, down1 = -(1 << 18);
    for (const Case& c : {Case{3, 12, 3, false, false}, Case{3, 12 | up1, 4, false, false},
                          Case{4, 12 | down1, 3, false, false}, Case{4, 12 | up1, 4, false, false},
                          Case{5, 12 | (20 << 18), 5, false, false}, Case{29, 12 | up1, 30, true, false},
                          Case{7, 12 | (1 << 16) | (1 << 17), 7, true, true}, Case{0, 12 | (2 << 18), 2, false, false},
                          Case{3, 12 | (100 << 18), 30, false, false}}) {
        const auto w = WidgetContext::from(RequestContext{c.client}, c.head, false);
        EXPECT_EQ(w.widgetId, 12);
        EXPECT_EQ(w.effectiveView, c.view) << c.client << " " << (c.head >> 18);
        EXPECT_EQ(w.force, c.force);
        EXPECT_EQ(w.expand, c.expand);
    }
}

// Text parameters, password fields and display texts.
#include "params/PString.h"

#include "params/ParamsFixture.h"

#include <gtest/gtest.h>

using namespace kestrava::params;
using kestrava::ParamId;

namespace {
// The group is the header word, the byte count, then one word per byte; the cast through unsigned
// char keeps bytes from 0x80 up positive instead of sign-extending them.
std::vector<std::int32_t> textGroup(Param& p, std::string_view text) {
    std::vector<std::int32_t> v{head(p), static_cast<std::int32_t>(text.size())};
    for (char c : text) v.push_back(static_cast<unsigned char>(c));
    return v;
}

// A user name field with id 800 and a password field bound to it, each holding up to 64
// characters.
struct Account : testing::Test {
    TestOwner owner;
    PString user{owner, 1, static_cast<ParamId>(800), 64, "", ShortKey("U"), noNames(), NamePair("User"), "User",
                 "%s"};
    PString password{owner, 1, static_cast<ParamId>(801), 64, "", ShortKey("P"), noNames(), NamePair("Pass"),
                     "Password", "%s"};
    void SetUp() override {
        // The binding to user is what gives the password its hashWithId of 800 in the reply read
        // below.
        password.setPasswordMode(&user);
        user.updateViewFlags();
        password.updateViewFlags();
    }
};
}  // namespace

TEST(Sha256, IndependentDigests) {
    // Digests computed with sha256sum.
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The same digest is what the password field stores for user Admin and typed text secret in
    // the test below.
    EXPECT_EQ(sha256Hex("Admin@~%secret/3^^"), "f847736976f00537e7cbd1217cbcfe512b4a117e60f5d13dcf02405de43c5b60");
}

TEST_F(Account, ServerSideEntryIsHashedWithTheUserName) {
    user.setValue("Admin");
    // With false the typed text is hashed: the stored value is the 64-character hex digest, not
    // the text.
    EXPECT_TRUE(password.setFromTypedText("secret", false));
    EXPECT_EQ(password.current(), "f847736976f00537e7cbd1217cbcfe512b4a117e60f5d13dcf02405de43c5b60");
    EXPECT_EQ(password.current().size(), 64u);
    // The shown text is asterisks, not the stored digest, and there are six of them rather than
    // 64.
    EXPECT_EQ(password.getText(0), "******");
    const std::string first = password.current();
    // The web client's text is taken as sent.
    EXPECT_TRUE(password.setFromTypedText("abc", true));
    EXPECT_EQ(password.current(), "abc");
    // Another user name gives another digest; an empty password stores the empty text.
    user.setValue("Other");
    EXPECT_TRUE(password.setFromTypedText("secret", false));
    EXPECT_NE(password.current(), first);
    EXPECT_TRUE(password.setFromTypedText("", false));
    EXPECT_EQ(password.current(), "");
    // The masked text is empty as well, so an unset password shows no asterisks.
    EXPECT_EQ(password.getText(0), "");
}

TEST_F(Account, ChangingTheUserNameEmptiesItsPasswords) {
    user.setValue("Admin");
    password.setValue("digest");
    EXPECT_FALSE(user.setValue("Admin"));
    EXPECT_EQ(password.current(), "digest") << "the same user name clears nothing";
    // Clearing the change bits first lets the last check see that the user change alone marked the
    // password in every view.
    password.valueChanged.clear(allViewBits);
    // A different name returns true and empties the bound password.
    EXPECT_TRUE(user.setValue("Admin2"));
    EXPECT_EQ(password.current(), "");
    EXPECT_EQ(password.valueChanged.word(), allViewBits);
}

TEST_F(Account, PasswordWords) {
    password.setValue("0123456789abcdef");
    OneWidget w(update(password, 3, {head(password, true)}));
    EXPECT_EQ(w.widget.header.type, STRING);
    auto c = w.body();
    // The reply body is a field description followed by the text state, and nothing after them.
    const auto field = replyreader::readTextFieldDescription(c);
    EXPECT_EQ(field.maxLen, 64);
    EXPECT_TRUE(field.isPassword);
    EXPECT_TRUE(field.dontStorePassword);
    EXPECT_FALSE(field.supportsNewline);
    EXPECT_EQ(field.hashWithId, 800);
    const auto state = replyreader::readTextState(c);
    // Sixteen stored characters show as ten asterisks, and the editable text is empty, so the
    // stored value appears in neither text.
    EXPECT_EQ(state.valueText, "**********");
    EXPECT_EQ(state.editableText, "");
    EXPECT_TRUE(c.atEnd());
}

TEST(PString, WebTextsCutAndLatin1) {
    TestOwner o;
    PString s(o, 4, static_cast<ParamId>(810), 24, "", ShortKey("S"), noNames(), NamePair("Desc"), "Description",
              "%s");
    s.updateViewFlags();
    const std::string latin1 = "Stra\xDF" "e \xC4\xD6\xDC caf\xE9";
    OneWidget w(update(s, 3, textGroup(s, latin1)));
    auto c = w.body();
    const auto state = replyreader::readTextState(c);
    // Kept as sent; the browser gets the characters in UTF-8.
    EXPECT_EQ(s.current(), latin1);
    const std::string utf8 = "Stra\xC3\x9F" "e \xC3\x84\xC3\x96\xC3\x9C caf\xC3\xA9";
    // Each byte from 0x80 up becomes a two-byte UTF-8 sequence, in both the shown and the editable
    // text.
    EXPECT_EQ(state.valueText, utf8);
    EXPECT_EQ(state.editableText, utf8);
    // The change is reported once and then cleared.
    EXPECT_TRUE(s.takeChangedSinceStore());
    EXPECT_FALSE(s.takeChangedSinceStore());
    // A 30-character value is cut to the 24-character limit.
    s.setValue(std::string(30, 'a'));
    EXPECT_EQ(s.current(), std::string(24, 'a'));
    // The first 24 characters of this text equal the current value, so after the cut setValue
    // reports no change.
    EXPECT_FALSE(s.setValue(std::string(24, 'a') + "zzz"));
    // A text with a control byte is refused and reported once.
    const std::size_t before = o.warnings.size();
    update(s, 3, textGroup(s, "bad\x01text"));
    EXPECT_EQ(s.current(), std::string(24, 'a'));
    EXPECT_EQ(o.warnings.size(), before + 1);
    WordWriter d;
    s.writeWireValue(d);
    EXPECT_EQ(d.data(), (std::vector<std::uint16_t>{24, 0, 1, 0, 0xFFFF, 0xFFFF}));
}

TEST(PDisplayText, ReadOnlyNoticeAndRow) {
    TestOwner o;
    // A display text with room for 128 characters and the value RDS.
    auto row = createDisplayText(o, 4, static_cast<ParamId>(820), 128, "RDS", "Last received ancillary data", "%s");
    row->updateTextWidth();
    row->updateViewFlags();
    WordWriter d;
    row->writeWireValue(d);
    // This wire value differs from the editable text's only in its first word, the limit, and its
    // third word, 0 here and 1 there.
    EXPECT_EQ(d.data(), (std::vector<std::uint16_t>{128, 0, 0, 0, 0xFFFF, 0xFFFF}));
    // A display text ignores update groups, so the value stays RDS.
    update(*row, 3, textGroup(*row, "changed"));
    EXPECT_EQ(row->current(), "RDS");
    EXPECT_FALSE(row->isPersistent());
    EXPECT_FALSE(row->isEditable(3));
    auto notice = createDisplayText(o, 2, static_cast<ParamId>(821), 0, "",
                                    "No user accounts have been set up. You have full access to all the settings.", "");
    EXPECT_FALSE(notice->isTranslatable());
    EXPECT_FALSE(notice->isPersistentInView(-1));
    // The notice's value is empty, so getText(0) is empty even though its name is a full sentence.
    EXPECT_EQ(notice->getText(0), "");
    // The %s in the name is filled from the current value and filled again after setValue: Version
    // v1, then Version v2.
    auto named = createDisplayText(o, 4, static_cast<ParamId>(822), 10, "v1", "Version %s", "");
    EXPECT_EQ(named->name(), "Version v1");
    named->setValue("v2");
    EXPECT_EQ(named->name(), "Version v2");
}

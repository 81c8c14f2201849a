#include "AccountTree.h"
#include "model/PasswordDigest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace account_tree;
using model::MarkedField;

TEST(AccountRows, ApplyingFromTheRowsCommitsTheAccountsIntoTheirSavedRows) {
    Instance in;
    in.protect();
    EXPECT_EQ(in.row<PString>(PARAM_PASSWORD_STRING_0).current(), model::passwordDigest("Admin", "secret"));
    EXPECT_EQ(in.row<PString>(PARAM_PASSWORD_USERNAME_0, 2).current(), "viewer");
    EXPECT_TRUE(in.row<PBool>(PARAM_PASSWORD_PROTECTIONON_0, 4).current());
    EXPECT_EQ(in.row<PEnum>(PARAM_PASSWORD_PROTECTION_MASK_ADMIN_0, 2).current(), 1);
    // The pending password rows are emptied; the typed password never reaches a row in clear.
    EXPECT_EQ(in.row<PString>(NOSAVEPARAM_PASSWORD_STRING_0, 1).current(), "");
    EXPECT_EQ(in.row<PString>(NOSAVEPARAM_PASSWORD2_STRING_0, 1).current(), "");
    // The page now asks every other view to log in; the view that switched it on stays in.
    EXPECT_TRUE(in.table.findParam(ID_OPEN_ACCOUNT)->isShown());
    EXPECT_FALSE(in.table.findParam(ID_OPEN_ACCOUNT_TEXT)->isShown());
    EXPECT_EQ(in.table.viewRights(3), 0x407u);
    EXPECT_EQ(in.table.viewRights(7), 2u);
    EXPECT_TRUE(in.table.findParam(nth(ID_OPEN_PASSWORD_LOGIN1_0, 7))->isShown());
    EXPECT_FALSE(in.table.findParam(nth(NOPARAM_LoggedInAs_0, 7))->isShown());
    // The rows follow the words: an account row is out of sight and out of reach of view 7.
    auto& adminRow = in.row<PString>(NOSAVEPARAM_PASSWORD_USERNAME_0, 1);
    EXPECT_TRUE(adminRow.isVisible(3));
    EXPECT_FALSE(adminRow.isVisible(7));
    EXPECT_FALSE(adminRow.isEditable(7));
}

TEST(AccountRows, EachAccessLevelGivesItsRightsWords) {
    Instance in;
    in.protect();
    struct Case {
        int view;
        const char* user;
        const char* password;
        std::uint32_t viewWord;
        std::uint32_t editWord;
    };
    const Case cases[] = {
        {5, "Admin", "secret", 0x407, 0x407}, {6, "ops", "pw1", 0x406, 0x406}, {7, "viewer", "pw2", 0x407, 0x002},
        {8, "keeper", "pw3", 0x403, 0x403},   {9, "guest", "pw4", 0x002, 0x002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        in.logIn(c.view, c.user, c.password);
        EXPECT_EQ(in.table.viewRights(c.view), c.viewWord);
        EXPECT_EQ(in.table.editRights(c.view), c.editWord);
        EXPECT_EQ(in.row<PString>(NOPARAM_LoggedInAs_0, c.view).current(), c.user);
        EXPECT_TRUE(in.table.findParam(nth(NOSAVEPARAM_PASSWORD_LOGOUT2_0, c.view))->isShown());
        EXPECT_FALSE(in.table.findParam(nth(NOSAVEPARAM_PASSWORD_LOGIN2_0, c.view))->isShown());
        // A successful login empties the fields.
        EXPECT_EQ(in.row<PString>(NOSAVEPARAM_PASSWORD2_0, c.view).current(), "");
    }
    in.press(NOSAVEPARAM_PASSWORD_LOGOUT2_0, 5, 5);
    EXPECT_EQ(in.table.viewRights(5), 2u);
    EXPECT_EQ(in.row<PString>(NOPARAM_LoggedInAs_0, 5).current(), "");
}

TEST(AccountRows, RefusedLoginsMarkTheFieldAndGrantNothing) {
    Instance in;
    in.protect();
    in.logIn(10, "ops", "wrong");
    EXPECT_EQ(in.table.viewRights(10), 2u);
    EXPECT_TRUE(in.accounts.rows.errorMark(MarkedField::loginPassword, 10));
    EXPECT_FALSE(in.accounts.rows.errorMark(MarkedField::loginUserName, 10));
    in.logIn(10, "nobody", "pw1");
    EXPECT_TRUE(in.accounts.rows.errorMark(MarkedField::loginUserName, 10));
    // A mark redraws the row in the client views.
    EXPECT_TRUE(in.table.findParam(nth(NOSAVEPARAM_USERNAME2_0, 10))->valueChanged.test(10));
    in.logIn(10, "ops", "pw1");
    EXPECT_EQ(in.table.viewRights(10), 0x406u);
    EXPECT_FALSE(in.accounts.rows.errorMark(MarkedField::loginUserName, 10));
    EXPECT_FALSE(in.accounts.rows.errorMark(MarkedField::loginPassword, 10));
}

TEST(AccountRows, AddressesThatKeepFailingMustWaitEvenWithTheRightPassword) {
    Instance in;
    in.protect();
    // Views 11 and 12 are two pages of one client; view 13 is another client.
    in.accounts.setClientAddress(11, "192.0.2.7");
    in.accounts.setClientAddress(12, "192.0.2.7");
    in.accounts.setClientAddress(13, "198.51.100.1");
    for (int i = 0; i < model::LoginThrottle::freeFailures; ++i) in.logIn(11, "ops", "guess");
    for (int view : {11, 12}) {
        in.logIn(view, "ops", "pw1");
        EXPECT_EQ(in.table.viewRights(view), 2u) << view;
        EXPECT_TRUE(in.accounts.rows.errorMark(MarkedField::loginPassword, view)) << view;
    }
    in.logIn(13, "ops", "pw1");
    EXPECT_EQ(in.table.viewRights(13), 0x406u);
}

TEST(AccountRows, AnEnabledAccountWithoutPasswordIsRefusedAtApply) {
    Instance in;
    in.row<PBool>(NOSAVEPARAM_PASSWORD_PROTECTIONON_ANY).setValue(true);
    in.typeAccount(0, true, "Admin", "secret", 3, 3);
    in.typeAccount(1, true, "ops", "", 0, 3);
    in.typeLogin(3, "Admin", "secret");
    in.press(NOSAVEPARAM_PASSWORD_ACTIVATE, 0, 3);
    EXPECT_FALSE(in.row<PBool>(PARAM_PASSWORD_PROTECTIONON_ANY).current());
    EXPECT_EQ(in.row<PString>(PARAM_PASSWORD_STRING_0).current(), "");
    EXPECT_TRUE(in.accounts.rows.errorMark(MarkedField::accountPassword, 1));
    EXPECT_EQ(in.table.viewRights(7), 0xffffffffu);
}

TEST(AccountRows, ASavedProtectedTableLogsInAfterARestart) {
    SavedRights saved;
    {
        Instance before;
        before.protect();
        saved = before.saved();
    }
    EXPECT_EQ(saved.at("Password protection on"), "1");
    EXPECT_EQ(saved.at("Password 0"), model::passwordDigest("Admin", "secret"));
    EXPECT_EQ(saved.at("User name 1"), "ops");
    EXPECT_EQ(saved.count("User name 0"), 0u);
    for (const auto& [key, text] : saved) EXPECT_EQ(key.rfind("New ", 0), std::string::npos) << key;

    Instance after;
    after.load(saved);
    // Every view but the program's own must log in again.
    EXPECT_EQ(after.table.viewRights(0), 0xffffffffu);
    EXPECT_EQ(after.table.viewRights(4), 2u);
    after.logIn(4, "Admin", "secret");
    EXPECT_EQ(after.table.viewRights(4), 0x407u);
    after.logIn(6, "ops", "pw1");
    EXPECT_EQ(after.table.viewRights(6), 0x406u);
    after.logIn(8, "ops", "");
    EXPECT_EQ(after.table.viewRights(8), 2u);
}

// The records reach the rows only through the rows the tree resolved: a row that is not there is
// a fault that shows, never an account field left quietly as it was.
TEST(AccountRows, RowsThatAreNotThereAreAnErrorNotASkip) {
    params::ParamTable table;
    InstanceAccounts unbound{table};
    EXPECT_THROW(unbound.applyChanges(3), std::logic_error);
    EXPECT_THROW(unbound.afterWholeFileLoad(), std::logic_error);
    EXPECT_THROW(unbound.rows.setErrorMark(MarkedField::loginPassword, 4, true), std::logic_error);

    Instance in;
    const ParamId missing = nth(NOSAVEPARAM_PASSWORD2_STRING_0, 4);
    const auto at = std::find_if(in.rows.begin(), in.rows.end(), [&](const auto& p) { return p->id() == missing; });
    ASSERT_NE(at, in.rows.end());
    const std::unique_ptr<params::Param> kept = std::move(*at);  // stays alive for the bound records
    in.rows.erase(at);
    try {
        settings::resolveTreeRows(in.rows);
        ADD_FAILURE() << "a tree without the repeated password row of account 4 was taken";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("id " + std::to_string(missing)), std::string::npos) << e.what();
    }
    // A mark or a row out of the tree's range is refused as well.
    EXPECT_THROW(in.accounts.rows.setErrorMark(MarkedField::loginUserName, settings::loginSlotCount, true),
                 std::out_of_range);
    EXPECT_THROW(in.accounts.rows.showAccount(settings::accountCount, true), std::out_of_range);
}

}  // namespace

/*
 * Covers the login table, which turns a slot's typed user name and password digest into login
 * state, rights words and the name shown in the view, and the throttle that makes one address wait
 * after repeated failures. The Logins tests build accounts with AccountFixture, switch protection
 * on, fill a slot with type, then call logIn, logOut, evaluateLogin or logInAll. They read
 * loggedIn, viewRights, editRights, the view's loggedInAs and its field marks. The LoginLog and
 * LoginThrottle tests pass a hand-moved test clock into the throttle, so waits of minutes or hours
 * are checked without real waiting.
 */
#include "AccountFixture.h"
#include "support/CapturedLog.h"
#include "logging/Logger.h"
#include "model/LoginThrottle.h"
#include "support/TestClock.h"

#include <gtest/gtest.h>

#include <string>

using kestrava::test::CapturedLog;

namespace {

using kestrava::model::LoginTable;
using kestrava::model::LoginThrottle;
using Field = kestrava::model::MarkedField;
using Outcome = LoginTable::Outcome;

// Joins AccountFixture's accounts, view and logins objects with gtest, so each TEST_F starts from
// a fresh fixture.
class Logins : public AccountFixture, public testing::Test {};

TEST_F(Logins, RightsWordsFollowTheAccessLevels) {
    protect(true);
    // Each row pairs an admin level and a settings level with the view and edit words that a login
    // to such an account must produce.
    const struct {
        int admin, settings;
        std::int32_t viewWord, editWord;
    } table[] = {{3, 3, 0x407, 0x407}, {0, 3, 0x406, 0x406}, {1, 1, 0x407, 0x002}, {3, 0, 0x403, 0x403},
                 {0, 0, 0x002, 0x002}};
    // Each round re-adds account 4 with that row's levels, logs view 7 in and out again, and so
    // starts from the logged-out state.
    for (const auto& row : table) {
        addAccount(4, "ops", "pw", row.admin, row.settings);
        type(7, "ops", "pw");
        EXPECT_EQ(logins.logIn(7), Outcome::loggedIn);
        EXPECT_TRUE(logins.loggedIn[7]);
        EXPECT_EQ(logins.viewRights[7], row.viewWord) << row.admin << "/" << row.settings;
        EXPECT_EQ(logins.editRights[7], row.editWord) << row.admin << "/" << row.settings;
        EXPECT_EQ(view.loggedInAs[7], "ops");
        // The typed fields are emptied, the login stays.
        EXPECT_EQ(logins.slots[7].userNameEntry.pending(), "");
        EXPECT_EQ(logins.slots[7].userNameEntry.committed(), "ops");
        // Logging out returns both words to 2, the same value a refused login leaves while
        // protection is on.
        logins.logOut(7);
        EXPECT_FALSE(logins.loggedIn[7]);
        EXPECT_EQ(logins.viewRights[7], 2);
        EXPECT_EQ(logins.editRights[7], 2);
        EXPECT_EQ(view.loggedInAs[7], "");
    }
}

TEST_F(Logins, ProtectionOffGrantsEverythingAndSlotZeroIsExempt) {
    addAccount(1, "ops", "pw", 0, 0);
    type(5, "ops", "pw");
    logins.logIn(5);
    // Slot 0, slot 5 (which logged in) and slot 29 all get -1, every bit set, while protection is
    // off; only slot 0 counts as logged in.
    for (const int n : {0, 5, 29}) {
        logins.evaluateLogin(n);
        EXPECT_EQ(logins.viewRights[static_cast<std::size_t>(n)], -1);
        EXPECT_EQ(logins.editRights[static_cast<std::size_t>(n)], -1);
        EXPECT_EQ(logins.loggedIn[static_cast<std::size_t>(n)], n == 0);
    }
    // With protection on, slot 0 is still logged in with the full edit word, so it never needs
    // credentials.
    protect(true);
    logins.evaluateLogin(0);
    EXPECT_TRUE(logins.loggedIn[0]);
    EXPECT_EQ(logins.editRights[0], -1);
    // Requests without a session never log in.
    type(29, "ops", "pw");
    // Slot 29 gets noAttempt even with a correct pair and protection on, and stays at the refused
    // word 2.
    EXPECT_EQ(logins.logIn(29), Outcome::noAttempt);
    EXPECT_EQ(logins.viewRights[29], 2);
    EXPECT_FALSE(logins.loggedIn[29]);
}

TEST_F(Logins, RefusalsMarkTheOffendingField) {
    protect(true);
    addAccount(2, "ops", "first", 3, 3);
    addAccount(6, "ops", "second", 3, 3);  // same name: only account 2 is tried
    accounts.accounts[8].userName.init("pending");
    accounts.accounts[8].enabled.newValue = true;  // enabled only on the pending side

    const struct {
        const char* name;
        const char* password;
        Outcome outcome;
        bool nameMark, passwordMark;
    } cases[] = {
        {"nobody", "first", Outcome::unknownUser, true, false},
        {"pending", "x", Outcome::unknownUser, true, false},
        {"ops", "second", Outcome::wrongPassword, false, true},
        {"OPS", "first", Outcome::unknownUser, true, true},  // names are case-sensitive
    };
    // All cases use slot 3 in order; each refusal leaves it logged out with edit word 2, and only
    // the marks differ.
    for (const auto& c : cases) {
        type(3, c.name, c.password);
        EXPECT_EQ(logins.logIn(3), c.outcome) << c.name;
        EXPECT_FALSE(logins.loggedIn[3]);
        EXPECT_EQ(logins.editRights[3], 2);
        EXPECT_EQ(view.marked(Field::loginUserName, 3), c.nameMark) << c.name;
        EXPECT_EQ(view.marked(Field::loginPassword, 3), c.passwordMark) << c.name;
    }
    // The right pair afterwards logs in and clears both marks that the refusals left.
    type(3, "ops", "first");
    EXPECT_EQ(logins.logIn(3), Outcome::loggedIn);
    EXPECT_FALSE(view.marked(Field::loginUserName, 3));
    EXPECT_FALSE(view.marked(Field::loginPassword, 3));
}

// An account whose committed hash is empty is refused with wrongPassword, even when the typed
// digest is empty too, so an empty match never logs in.
TEST_F(Logins, AnAccountWithoutAPasswordCannotBeLoggedInto) {
    protect(true);
    addAccount(1, "ops", "", 3, 3);
    ASSERT_EQ(accounts.accounts[1].passwordHash.committed(), "");
    // The typed fields are set directly, not through type, so the digest compared is exactly the
    // empty one.
    logins.setTypedUserName(4, "ops");
    logins.setTypedPasswordDigest(4, "");
    EXPECT_EQ(logins.logIn(4), Outcome::wrongPassword);
    EXPECT_FALSE(logins.loggedIn[4]);
    EXPECT_EQ(logins.viewRights[4], 2);
}

// logInAll logs each slot in again with whatever it holds: slot 9 has a right pair typed and logs
// in; slot 10 has nothing typed and stays out.
TEST_F(Logins, LoadingLogsEverySlotInAgainWithWhatItHolds) {
    protect(true);
    addAccount(0, "Admin", "secret", 3, 3);
    type(9, "Admin", "secret");
    logins.logInAll();
    EXPECT_TRUE(logins.loggedIn[9]);
    EXPECT_EQ(logins.viewRights[9], 0x407);
    EXPECT_FALSE(logins.loggedIn[10]);
}

TEST(LoginLog, FailuresAreLoggedAndThrottledPerAddress) {
    kestrava::logging::Logger logger;
    const auto capture = CapturedLog::attach(logger);
    // The clock starts 1000 seconds in, counted in platform ticks, so throttle times are well away
    // from zero.
    kestrava::test::TestClock clock(1'000 * kestrava::platform::ticksPerSecond);
    LoginThrottle throttle(clock);
    AccountFixture f;
    // This table gets its own logger and throttle by pointer, so the static type overload is used
    // to fill its slots rather than the fixture's logins.
    LoginTable logins(f.accounts, f.view, &logger, &throttle);
    f.protect(true);
    f.addAccount(0, "Admin", "secret", 3, 3);

    // freeFailures wrong passwords from one address are each refused as wrongPassword; the last of
    // them starts that address's wait.
    for (int i = 0; i < LoginThrottle::freeFailures; ++i) {
        AccountFixture::type(logins, 4, "Admin", "guess" + std::to_string(i));
        EXPECT_EQ(logins.logIn(4, "192.0.2.7"), Outcome::wrongPassword);
    }
    // The right password from that address now waits; another address is not held up.
    AccountFixture::type(logins, 4, "Admin", "secret");
    EXPECT_EQ(logins.logIn(4, "192.0.2.7"), Outcome::throttled);
    EXPECT_FALSE(logins.loggedIn[4]);
    AccountFixture::type(logins, 5, "Admin", "secret");
    EXPECT_EQ(logins.logIn(5, "198.51.100.1"), Outcome::loggedIn);

    // After 29 s the 30 s wait is still running; 2 s more, 31 s in all, and the right password is
    // accepted.
    clock.advanceSeconds(29);
    AccountFixture::type(logins, 4, "Admin", "secret");
    EXPECT_EQ(logins.logIn(4, "192.0.2.7"), Outcome::throttled);
    clock.advanceSeconds(2);
    AccountFixture::type(logins, 4, "Admin", "secret");
    EXPECT_EQ(logins.logIn(4, "192.0.2.7"), Outcome::loggedIn);
    EXPECT_EQ(throttle.waitSeconds("192.0.2.7"), 0);  // a success forgets the address

    ASSERT_TRUE(capture->waitFor("Too many failed logins from 192.0.2.7"));
    ASSERT_TRUE(capture->waitFor("Failed login as \"Admin\" from 192.0.2.7: wrong password", 5));
    // The logger is stopped before the snapshot is read, so the lines looped over are all it
    // wrote.
    logger.stop();
    // No captured line may hold the digest of the first wrong password.
    for (const auto& [level, text] : capture->snapshot()) {
        EXPECT_EQ(text.find(kestrava::model::passwordDigest("Admin", "guess0")), std::string::npos) << text;
    }
}

TEST(LoginThrottle, WaitsGrowWithEachFurtherFailureAndAreForgotten) {
    kestrava::test::TestClock clock(5'000 * kestrava::platform::ticksPerSecond);
    LoginThrottle throttle(clock);
    // The first freeFailures - 1 failures start no wait; the next one returns true and sets 30 s,
    // and the one after that 60 s.
    for (int i = 1; i < LoginThrottle::freeFailures; ++i) EXPECT_FALSE(throttle.recordFailure("a"));
    EXPECT_EQ(throttle.waitSeconds("a"), 0);
    EXPECT_TRUE(throttle.recordFailure("a"));
    EXPECT_EQ(throttle.waitSeconds("a"), 30);
    EXPECT_TRUE(throttle.recordFailure("a"));
    EXPECT_EQ(throttle.waitSeconds("a"), 60);
    // Ten more failures take the wait to the 15-minute ceiling the test expects.
    for (int i = 0; i < 10; ++i) throttle.recordFailure("a");
    EXPECT_EQ(throttle.waitSeconds("a"), 15 * 60);
    // Two idle hours make the address forgotten, so its next failure counts from one again.
    clock.advanceSeconds(2 * 60 * 60);
    EXPECT_EQ(throttle.waitSeconds("a"), 0);
    EXPECT_FALSE(throttle.recordFailure("a"));  // counting starts afresh

    // The table stays bounded.
    for (std::size_t i = 0; i < LoginThrottle::maxAddresses + 10; ++i) {
        // Each of maxAddresses + 10 addresses is driven into a wait, with 1 ms between them so
        // each has a distinct time.
        for (int k = 0; k < LoginThrottle::freeFailures; ++k) throttle.recordFailure("x" + std::to_string(i));
        clock.advanceSeconds(0.001);
    }
    // Once the table is full, the oldest addresses are dropped and their waits vanish, while the
    // newest address still waits.
    EXPECT_EQ(throttle.waitSeconds("x0"), 0);  // the oldest was dropped
    EXPECT_GT(throttle.waitSeconds("x" + std::to_string(LoginThrottle::maxAddresses + 9)), 0);
}

}  // namespace

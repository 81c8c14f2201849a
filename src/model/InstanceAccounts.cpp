/*
 * Owns one instance's account records, failed-login throttle, rows and login table and wires them
 * together. The constructor attaches the rows to the records and login table and binds the buttons
 * and list-row operations to this object's methods. Each action reads the current row values into
 * the records first, then acts, and some then write everything back. fillSources copies both
 * record sides and the action pointers out for the row declaration.
 */
#include "model/InstanceAccounts.h"

#include "model/AccountChanges.h"
#include "params/Param.h"
#include "settings/TreeSources.h"

using kestrava::platform::SystemClock;

namespace kestrava::model {

namespace {

// Picks the new or old value of every field, so one helper builds both the committed and the
// pending side.
settings::AccountSide side(const UserAccount& a, bool pending) {
    settings::AccountSide s;
    s.enabled = pending ? a.enabled.newValue : a.enabled.oldValue;
    s.userName = pending ? a.userName.pending() : a.userName.committed();
    s.passwordHash = pending ? a.passwordHash.pending() : a.passwordHash.committed();
    s.adminAccess = pending ? a.adminAccess.newValue : a.adminAccess.oldValue;
    s.settingsAccess = pending ? a.settingsAccess.newValue : a.settingsAccess.oldValue;
    return s;
}

}  // namespace

// The members are built in header order: accounts, throttle, rows, then logins. So logins receives
// the records, rows and throttle already built.
InstanceAccounts::InstanceAccounts(params::ParamTable& table, kestrava::logging::Logger* logger,
                                   const SystemClock& clock)
    : throttle(clock), rows(table), logins(accounts, rows, logger, &throttle) {
    rows.attach(logins, accounts);
    logInAction = params::ButtonFunction([this](int n) { logIn(n); });
    logOutAction = params::ButtonFunction([this](int n) { logOut(n); });
    applyAction = params::ButtonFunction([this](int n) { applyChanges(n); });
    // Reads the pending rows first; otherwise the full write-back would overwrite unsaved edits in
    // other rows with stale record values.
    accountListOperations.clearRow = [this](std::int64_t row) {
        rows.readPending(accounts);
        accounts.resetAccount(static_cast<int>(row));
        accountRowsChanged();
    };
    accountListOperations.moveRow = [this](std::int64_t from, std::int64_t to) {
        rows.readPending(accounts);
        accounts.moveAccount(static_cast<int>(from), static_cast<int>(to));
        accountRowsChanged();
    };
    accountListOperations.showRow = [this](std::int64_t row, bool shown) {
        rows.showAccount(static_cast<int>(row), shown);
    };
}

// Writes every row from the records, then marks the settings pending for the autosave.
void InstanceAccounts::accountRowsChanged() {
    rows.accountsCommitted(accounts);
    rows.settingsPending();
}

void InstanceAccounts::fillSources(settings::TreeSources& sources) const {
    settings::AccountDefaults& d = sources.accounts;
    d.protectionOn = accounts.protectionOn.oldValue;
    d.pendingProtectionOn = accounts.protectionOn.newValue;
    for (int j = 0; j < UserAccounts::accountCount; ++j) {
        const auto i = static_cast<std::size_t>(j);
        d.committed[i] = side(accounts.accounts[i], false);
        d.pending[i] = side(accounts.accounts[i], true);
        d.passwordRepeat[i] = accounts.accounts[i].passwordRepeat;
    }
    for (int n = 0; n < LoginTable::slotCount; ++n) {
        const auto i = static_cast<std::size_t>(n);
        sources.logins[i].userNameEntry = logins.slots[i].userNameEntry.pending();
        sources.logins[i].passwordEntry = logins.slots[i].passwordEntry.pending();
        sources.logins[i].loggedInAs = logins.slots[i].loggedInAs;
        sources.logins[i].loggedIn = logins.loggedIn[i];
    }
    sources.logIn = &logInAction;
    sources.logOut = &logOutAction;
    sources.applyAccountChanges = &applyAction;
    sources.accountRows = accountListOperations;
}

// The committed read must precede the revert, so the dropped pending edits fall back to the loaded
// committed values.
void InstanceAccounts::afterWholeFileLoad() {
    rows.readCommitted(accounts);
    accounts.revertAccountEdits();
    rows.accountsCommitted(accounts);
    // The administrator's enabled flag is not saved: the account-row check switches an account
    // that has a password back on, as the walks do after the protection row changed.
    for (int j = 0; j < UserAccounts::accountCount; ++j) accounts.checkAccountRow(j, rows);
    // The typed fields are read into the login table before logInAll, which logs each slot in with
    // them.
    for (int n = 0; n < LoginTable::slotCount; ++n) rows.readLoginFields(n, logins);
    logins.logInAll();
}

// The slot check comes first, so clientAddresses is never indexed out of range.
void InstanceAccounts::logIn(int n) {
    if (!LoginTable::validSlot(n)) return;
    rows.readLoginFields(n, logins);
    logins.logIn(n, clientAddresses[static_cast<std::size_t>(n)]);
}

void InstanceAccounts::setClientAddress(int view, std::string_view address) {
    if (LoginTable::validSlot(view)) clientAddresses[static_cast<std::size_t>(view)] = address;
}

void InstanceAccounts::logOut(int n) { logins.logOut(n); }

// An invalid slot returns false before any rows are read; otherwise the pending edits and this
// view's login fields are both current before the change is applied.
bool InstanceAccounts::applyChanges(int n) {
    if (!LoginTable::validSlot(n)) return false;
    rows.readPending(accounts);
    rows.readLoginFields(n, logins);
    return applyAccountChanges(accounts, logins, rows, n);
}

}  // namespace kestrava::model

/*
 * Moves account and login values between the records and the settings-tree rows bound to this
 * object. Every row access goes through rows(), which throws until bind has run, and then through
 * the container's bounds-checked at(). The read methods copy row values into the old or new sides
 * of the records. The write-back methods set row values from the records and choose which rows are
 * shown. Error marks live in a map held here, and changing one makes every client view redraw the
 * row.
 */
#include "model/AccountRows.h"

#include "model/LoginTable.h"
#include "model/UserAccounts.h"
#include "params/PBool.h"
#include "params/PEnum.h"
#include "params/PString.h"

#include <stdexcept>

namespace kestrava::model {

using params::Param;

namespace {

// A changed mark redraws the row in every client view; index 30 ("changed somewhere") keeps its state.
constexpr std::uint32_t clientViewBits = (1u << params::anyView) - 1u;

// The int index is cast to size_t, so a negative n becomes a huge index that at() rejects rather
// than reading outside the rows.
template <class Array>
auto& at(Array& a, int n) {
    return a.at(static_cast<std::size_t>(n));
}

}  // namespace

// Throws std::logic_error until bind has stored the row set.
const settings::AccountRowSet& AccountRows::rows() const {
    if (!bound) throw std::logic_error("account rows: used before the settings tree was bound to them");
    return *bound;
}

// Account fields resolve to the pending account's rows and login fields to the login slot's rows,
// so a mark always sits on an editable row.
Param& AccountRows::markedRow(MarkedField field, int index) const {
    const settings::AccountRowSet& r = rows();
    switch (field) {
        case MarkedField::accountUserName: return *at(r.pendingAccounts, index).userName;
        case MarkedField::accountPassword: return *at(r.pendingAccounts, index).password;
        case MarkedField::accountPasswordRepeat: return *at(r.pendingAccounts, index).repeat;
        case MarkedField::loginUserName: return *at(r.logins, index).userName;
        case MarkedField::loginPassword: return *at(r.logins, index).password;
    }
    // Reached only for a field value outside the five listed cases.
    throw std::logic_error("account rows: no such marked field");
}

// Fills only the old sides, so pending edits already in the records keep their new sides.
void AccountRows::readCommitted(UserAccounts& accounts) const {
    const settings::AccountRowSet& r = rows();
    accounts.protectionOn.oldValue = r.protection->current();
    for (int j = 0; j < UserAccounts::accountCount; ++j) {
        UserAccount& a = accounts.accounts[static_cast<std::size_t>(j)];
        const auto& row = at(r.committedAccounts, j);
        a.passwordHash.setOld(row.passwordHash->current());
        // Account 0 takes only its password hash, and its enabled flag, name and access sides keep
        // whatever the records hold.
        if (j == 0) continue;
        a.enabled.oldValue = row.on->current();
        a.userName.setOld(row.userName->current());
        a.adminAccess.oldValue = row.admin->current();
        a.settingsAccess.oldValue = row.settings->current();
    }
}

// Unlike readCommitted, this covers account 0 too; the typed password goes into the pending hash
// side, and the repeat is a plain field with no old side.
void AccountRows::readPending(UserAccounts& accounts) const {
    const settings::AccountRowSet& r = rows();
    accounts.protectionOn.newValue = r.pendingProtection->current();
    for (int j = 0; j < UserAccounts::accountCount; ++j) {
        UserAccount& a = accounts.accounts[static_cast<std::size_t>(j)];
        const auto& row = at(r.pendingAccounts, j);
        a.enabled.newValue = row.on->current();
        a.userName.setNew(row.userName->current());
        a.passwordHash.setNew(row.password->current());
        a.passwordRepeat = row.repeat->current();
        a.adminAccess.newValue = row.admin->current();
        a.settingsAccess.newValue = row.settings->current();
    }
}

// Slots that are not valid are ignored silently, so a stray button index reads nothing.
void AccountRows::readLoginFields(int n, LoginTable& logins) const {
    if (!LoginTable::validSlot(n)) return;
    const auto& row = at(rows().logins, n);
    logins.setTypedUserName(n, row.userName->current());
    logins.setTypedPasswordDigest(n, row.password->current());
}

// Uses find rather than operator[], so asking never adds an entry; a field never marked reads as
// false.
bool AccountRows::errorMark(MarkedField field, int index) const {
    const auto it = marks.find({field, index});
    return it != marks.end() && it->second;
}

// markedRow runs first, so an unbound tree or a bad index throws before the map gains an entry.
// The first call with marked false creates a false entry and returns without a redraw.
void AccountRows::setErrorMark(MarkedField field, int index, bool marked) {
    Param& p = markedRow(field, index);
    bool& mark = marks[{field, index}];
    if (mark == marked) return;
    mark = marked;
    // Raises every client-view bit below anyView, so every open client view redraws the row.
    p.valueChanged.raise(clientViewBits);
    p.markChanged();
}

void AccountRows::showRightsIssue(int slot, bool shown) { at(rows().logins, slot).rightsIssue->setShown(shown); }

// Protection on shows only the open-account row, and off shows only the info and text rows;
// exactly one group is visible.
void AccountRows::showPageHeads(bool protection) {
    const settings::AccountRowSet& r = rows();
    r.openAccount->setShown(protection);
    r.accountInfo->setShown(!protection);
    r.accountText->setShown(!protection);
}

// The typed row pointers are cast to Param* so one braced list can hold them; heading already is
// one.
void AccountRows::showAccount(int account, bool shown) {
    const settings::AccountRowSet& r = rows();
    const auto& c = at(r.committedAccounts, account);
    const auto& p = at(r.pendingAccounts, account);
    for (Param* row : {static_cast<Param*>(c.on), static_cast<Param*>(c.userName), static_cast<Param*>(c.passwordHash),
                       static_cast<Param*>(c.admin), static_cast<Param*>(c.settings), static_cast<Param*>(p.on),
                       static_cast<Param*>(p.userName), static_cast<Param*>(p.password),
                       static_cast<Param*>(p.repeat), p.heading, static_cast<Param*>(p.admin),
                       static_cast<Param*>(p.settings)}) {
        row->setShown(shown);
    }
}

// Writes both sides of every account, account 0 included, then sets the page heads from the
// committed protection, not the pending one.
void AccountRows::accountsCommitted(const UserAccounts& accounts) {
    const settings::AccountRowSet& r = rows();
    r.protection->setValue(accounts.protectionOn.oldValue);
    r.pendingProtection->setValue(accounts.protectionOn.newValue);
    for (int j = 0; j < UserAccounts::accountCount; ++j) {
        const UserAccount& a = accounts.accounts[static_cast<std::size_t>(j)];
        const auto& c = at(r.committedAccounts, j);
        const auto& p = at(r.pendingAccounts, j);
        c.on->setValue(a.enabled.oldValue);
        // A changed user name empties the passwords hashed with it: the name goes first.
        c.userName->setValue(a.userName.committed());
        c.passwordHash->setValue(a.passwordHash.committed());
        c.admin->setValue(a.adminAccess.oldValue);
        c.settings->setValue(a.settingsAccess.oldValue);
        p.on->setValue(a.enabled.newValue);
        p.userName->setValue(a.userName.pending());
        p.password->setValue(a.passwordHash.pending());
        p.repeat->setValue(a.passwordRepeat);
        p.admin->setValue(a.adminAccess.newValue);
        p.settings->setValue(a.settingsAccess.newValue);
    }
    showPageHeads(accounts.protectionOn.oldValue);
}

// Only the committed enabled row changes; the pending side is left as it is.
void AccountRows::committedEnabledChanged(int account, bool enabled) {
    at(rows().committedAccounts, account).on->setValue(enabled);
}

// Both typed fields become empty strings, so a later readLoginFields reads them as empty.
void AccountRows::loginFieldsCleared(int slot) {
    const auto& row = at(rows().logins, slot);
    row.userName->setValue("");
    row.password->setValue("");
}

void AccountRows::loggedInAsChanged(int slot, const std::string& name) {
    at(rows().logins, slot).loggedInAs->setValue(name);
}

// Needs both attach and a valid slot; otherwise only the callback runs. Example: slot 2 with
// committed protection on and not logged in shows the login form and hides the logout rows. Slot 0
// hides both groups.
void AccountRows::rightsChanged(int slot) {
    if (loginTable != nullptr && LoginTable::validSlot(slot)) {
        const auto s = static_cast<std::size_t>(slot);
        table.setRights(slot, static_cast<std::uint32_t>(loginTable->viewRights[s]),
                        static_cast<std::uint32_t>(loginTable->editRights[s]));
        // The slot's own page rows: the login form while logged out, who it is while logged in.
        // View 0 never logs in on the page.
        const bool protection = accountTable != nullptr && accountTable->protectionOn.oldValue;
        const bool in = loginTable->loggedIn[s];
        const bool form = slot >= 1 && protection && !in;
        const bool state = slot >= 1 && protection && in;
        const auto& row = at(rows().logins, slot);
        for (Param* p : {row.loginHeading, row.logIn}) p->setShown(form);
        for (Param* p : {row.logoutHeading, static_cast<Param*>(row.loggedInAs), row.logOut}) p->setShown(state);
    }
    // Runs even for an invalid slot or an unattached object, so the rows still follow the rights.
    if (rowsFollowRights) rowsFollowRights();
}

// Forwards to the owner; without a callback nothing is marked pending.
void AccountRows::settingsPending() {
    if (onSettingsPending) onSettingsPending();
}

}  // namespace kestrava::model

/*
 * Manages the login of each client slot. The typed entries are the pending sides of OldNew pairs.
 * logIn commits them, and evaluateLogin turns the committed entries into view and edit rights
 * words, reporting marks, names and rights to the AccountView. Around failed checks an optional
 * logger records the attempt, and an optional throttle refuses attempts from addresses that must
 * wait.
 */
#include "model/LoginTable.h"

#include "logging/Logger.h"
#include "model/AccountView.h"
#include "model/LoginThrottle.h"
#include "model/PasswordDigest.h"

namespace kestrava::model {

std::string printableName(std::string_view text) {
    std::string out;
    // Example: "bob\n" is logged as "bob?"; each byte outside printable ASCII becomes '?'.
    for (const char c : text.substr(0, 32)) out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
    return out;
}

LoginTable::LoginTable(const UserAccounts& accounts, AccountView& view, kestrava::logging::Logger* logger,
                       LoginThrottle* throttle)
    : accounts(accounts), view(view), logger(logger), throttle(throttle) {
    viewRights.fill(rightsAll);
    editRights.fill(rightsAll);
}

void LoginTable::setTypedUserName(int n, std::string_view text) {
    if (validSlot(n)) slots[static_cast<std::size_t>(n)].userNameEntry.setNew(text);
}

void LoginTable::setTypedPasswordDigest(int n, std::string_view digest) {
    if (validSlot(n)) slots[static_cast<std::size_t>(n)].passwordEntry.setNew(digest);
}

LoginTable::Outcome LoginTable::logIn(int n, std::string_view address) {
    if (!validSlot(n)) return Outcome::noAttempt;
    LoginSlot& slot = slots[static_cast<std::size_t>(n)];
    const std::string client(address);
    // The throttle is consulted only while the committed protection setting is on and the client
    // gave an address.
    if (throttle != nullptr && !client.empty() && accounts.protectionOn.oldValue) {
        if (throttle->waitSeconds(client) > 0) {
            // Checked nothing: the typed password is dropped and the slot keeps its login.
            slot.passwordEntry.setNew("");
            view.setErrorMark(MarkedField::loginPassword, n, true);
            return Outcome::throttled;
        }
    }
    // Kept before evaluateLogin, because on success it empties the pending entries through
    // clearLoginFields.
    const std::string typedName = slot.userNameEntry.pending();
    slot.userNameEntry.accept();
    slot.passwordEntry.accept();
    // Unlike the throttled return above, a failed check also logs the slot out, since
    // evaluateLogin starts from no login.
    const Outcome outcome = evaluateLogin(n);
    if (outcome == Outcome::unknownUser || outcome == Outcome::wrongPassword) {
        if (logger != nullptr) {
            logger->log(1, kestrava::logging::Warning, "Failed login as \"{}\" from {}: {}", printableName(typedName),
                        client.empty() ? std::string("an unknown address") : printableName(client),
                        outcome == Outcome::unknownUser ? "no such enabled user" : "wrong password");
        }
        // recordFailure returns true from the fifth failure on, so each later failure logs its
        // longer wait, 30 s after the fifth.
        if (throttle != nullptr && !client.empty() && throttle->recordFailure(client) && logger != nullptr) {
            logger->log(1, kestrava::logging::Warning, "Too many failed logins from {}: further attempts must wait {} s",
                        printableName(client), throttle->waitSeconds(client));
        }
    } else if (outcome == Outcome::loggedIn && throttle != nullptr && !client.empty()) {
        throttle->recordSuccess(client);
    }
    return outcome;
}

void LoginTable::logOut(int n) {
    if (!validSlot(n)) return;
    LoginSlot& slot = slots[static_cast<std::size_t>(n)];
    // The committed sides are emptied too, so the evaluation finds no user name and falls back to
    // the base rights. The native slot with excludeNative stays logged in.
    clearLoginFields(n);
    slot.userNameEntry.setOld("");
    slot.passwordEntry.setOld("");
    evaluateLogin(n);
}

void LoginTable::clearLoginFields(int n) {
    if (!validSlot(n)) return;
    LoginSlot& slot = slots[static_cast<std::size_t>(n)];
    slot.userNameEntry.setNew("");
    slot.passwordEntry.setNew("");
    view.setErrorMark(MarkedField::loginUserName, n, false);
    view.setErrorMark(MarkedField::loginPassword, n, false);
    view.loginFieldsCleared(n);
}

LoginTable::Outcome LoginTable::evaluateLogin(int n) {
    if (!validSlot(n)) return Outcome::noAttempt;
    const auto s = static_cast<std::size_t>(n);
    LoginSlot& slot = slots[s];
    slot.loggedInAs.clear();
    const bool protection = accounts.protectionOn.oldValue;
    bool in = false;
    // Base rights apply to both view and edit: only rightsEveryClient while the protection is on,
    // every right while it is off.
    std::int32_t viewWord = protection ? rightsEveryClient : rightsAll;
    std::int32_t editWord = viewWord;
    Outcome outcome = Outcome::noAttempt;

    // With excludeNative the native slot skips the account check. Slot 29 and an empty committed
    // name skip it as well and keep the base rights.
    if (n == nativeSlot && accounts.excludeNative.oldValue) {
        in = true;
        viewWord = editWord = rightsAll;
    } else if (protection && n != sessionlessSlot && !slot.userNameEntry.committed().empty()) {
        const UserAccount* found = nullptr;
        for (const UserAccount& a : accounts.accounts) {
            // The first enabled account whose name, fitted to 32 characters, equals the committed
            // entry is taken.
            if (a.enabled.oldValue && OldNew_cstr<32>::fit(a.userName.committed()) == slot.userNameEntry.committed()) {
                found = &a;
                break;
            }
        }
        if (found == nullptr) {
            view.setErrorMark(MarkedField::loginUserName, n, true);
            outcome = Outcome::unknownUser;
        } else if (!digestsMatch(found->passwordHash.committed().substr(0, UserAccounts::passwordLength),
                                 slot.passwordEntry.committed())) {
            // An account without a password cannot be logged into.
            view.setErrorMark(MarkedField::loginPassword, n, true);
            view.setErrorMark(MarkedField::loginUserName, n, false);
            outcome = Outcome::wrongPassword;
        } else {
            const std::int32_t admin = found->adminAccess.oldValue;
            const std::int32_t settings = found->settingsAccess.oldValue;
            // In an access word, bit value 1 grants viewing and 2 grants editing. Example with
            // protection on, adminAccess 3 and settingsAccess 1: view is 0x002|0x401|0x404 =
            // 0x407, and edit is 0x002|0x401 = 0x403.
            if (admin & 1) viewWord |= rightsAdmin;
            if (settings & 1) viewWord |= rightsSettings;
            if (admin & 2) editWord |= rightsAdmin;
            if (settings & 2) editWord |= rightsSettings;
            slot.loggedInAs = OldNew_cstr<32>::fit(found->userName.committed());
            clearLoginFields(n);
            in = true;
            view.setErrorMark(MarkedField::loginUserName, n, false);
            outcome = Outcome::loggedIn;
        }
    }
    // The arrays are written before rightsChanged, so the view reads the new rights when it is
    // told.
    view.loggedInAsChanged(n, slot.loggedInAs);
    loggedIn[s] = in;
    viewRights[s] = viewWord;
    editRights[s] = editWord;
    view.rightsChanged(n);
    return outcome;
}

void LoginTable::logInAll() {
    for (int n = 0; n < slotCount; ++n) {
        LoginSlot& slot = slots[static_cast<std::size_t>(n)];
        // No throttle and no log here: each slot's pending entries are committed and checked as
        // they stand.
        slot.userNameEntry.accept();
        slot.passwordEntry.accept();
        evaluateLogin(n);
    }
}

}  // namespace kestrava::model

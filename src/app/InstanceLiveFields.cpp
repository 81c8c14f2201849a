#include "app/InstanceLiveFields.h"

#include "app/KestravaParameters.h"
#include "model/InstanceAccounts.h"

#include <algorithm>

using kestrava::model::CommonBase;

using kestrava::app::KestravaParameters;

namespace kestrava::app {

using settings::AccountField;
using settings::Field;
using settings::LoginField;
using settings::Side;

namespace {

model::UserAccount* accountAt(model::UserAccounts& a, int k) {
    return model::UserAccounts::validIndex(k) ? &a.accounts[static_cast<std::size_t>(k)] : nullptr;
}

template <class T>
T& sideOf(model::OldNew<T>& v, Side s) {
    return s == Side::committed ? v.oldValue : v.newValue;
}

template <std::size_t N>
const std::string& textOf(const model::OldNew_cstr<N>& v, Side s) {
    return s == Side::committed ? v.committed() : v.pending();
}

}  // namespace

InstanceLiveFields::InstanceLiveFields(KestravaParameters& common_, const settings::TreeSources& sources)
    : InstanceFields(sources), common(common_) {}

model::InstanceAccounts* InstanceLiveFields::accounts() const {
    return common.accounts != nullptr ? &*common.accounts : nullptr;
}

bool InstanceLiveFields::getBool(Field f) const {
    switch (f) {
        case Field::WebEnabled: return common.webEnabled;
        case Field::WebLowBandwidth: return common.lowBandwidthMode;
        default: return InstanceFields::getBool(f);
    }
}

void InstanceLiveFields::setBool(Field f, bool v) {
    switch (f) {
        case Field::WebEnabled: common.webEnabled = v; break;
        case Field::WebLowBandwidth: common.lowBandwidthMode = v; break;
        default: InstanceFields::setBool(f, v); break;
    }
}

std::int32_t InstanceLiveFields::getInt(Field f) const {
    return f == Field::WebPort ? common.webPort.load() : InstanceFields::getInt(f);
}

void InstanceLiveFields::setInt(Field f, std::int32_t v) {
    if (f == Field::WebPort) {
        common.webPort = v;
    } else {
        InstanceFields::setInt(f, v);
    }
}

std::string InstanceLiveFields::getText(Field f) const {
    return f == Field::WebWhiteList ? common.webWhiteList : InstanceFields::getText(f);
}

void InstanceLiveFields::setText(Field f, std::string_view v) {
    if (f == Field::WebWhiteList) {
        common.webWhiteList = v.substr(0, std::min(v.size(), CommonBase::whiteListMax));
    } else {
        InstanceFields::setText(f, v);
    }
}

bool InstanceLiveFields::accountBool(AccountField f, int k, Side s) const {
    model::InstanceAccounts* a = accounts();
    if (a == nullptr) return InstanceFields::accountBool(f, k, s);
    if (f == AccountField::protectionOn) return sideOf(a->accounts.protectionOn, s);
    model::UserAccount* u = accountAt(a->accounts, k);
    return u != nullptr && f == AccountField::enabled && sideOf(u->enabled, s);
}

void InstanceLiveFields::setAccountBool(AccountField f, int k, Side s, bool v) {
    // The accounts and logins read their rows themselves when they act on them.
    if (accounts() == nullptr) InstanceFields::setAccountBool(f, k, s, v);
}

std::int32_t InstanceLiveFields::accountInt(AccountField f, int k, Side s) const {
    model::InstanceAccounts* a = accounts();
    if (a == nullptr) return InstanceFields::accountInt(f, k, s);
    if (f == AccountField::activeAccountCount) return a->accounts.activeAccountCount;
    model::UserAccount* u = accountAt(a->accounts, k);
    if (u == nullptr) return 0;
    if (f == AccountField::adminAccess) return sideOf(u->adminAccess, s);
    if (f == AccountField::settingsAccess) return sideOf(u->settingsAccess, s);
    return 0;
}

void InstanceLiveFields::setAccountInt(AccountField f, int k, Side s, std::int32_t v) {
    // The accounts and logins read their rows themselves when they act on them.
    if (accounts() == nullptr) InstanceFields::setAccountInt(f, k, s, v);
}

std::string InstanceLiveFields::accountText(AccountField f, int k, Side s) const {
    model::InstanceAccounts* a = accounts();
    if (a == nullptr) return InstanceFields::accountText(f, k, s);
    model::UserAccount* u = accountAt(a->accounts, k);
    if (u == nullptr) return {};
    switch (f) {
        case AccountField::userName: return textOf(u->userName, s);
        case AccountField::passwordHash: return textOf(u->passwordHash, s);
        case AccountField::passwordRepeat: return u->passwordRepeat;
        default: return {};
    }
}

void InstanceLiveFields::setAccountText(AccountField f, int k, Side s, std::string_view v) {
    // The accounts and logins read their rows themselves when they act on them.
    if (accounts() == nullptr) InstanceFields::setAccountText(f, k, s, v);
}

std::string InstanceLiveFields::loginText(LoginField f, int n) const {
    model::InstanceAccounts* a = accounts();
    if (a == nullptr) return InstanceFields::loginText(f, n);
    if (!model::LoginTable::validSlot(n)) return {};
    const model::LoginSlot& slot = a->logins.slots[static_cast<std::size_t>(n)];
    switch (f) {
        case LoginField::userNameEntry: return slot.userNameEntry.pending();
        case LoginField::passwordEntry: return slot.passwordEntry.pending();
        case LoginField::loggedInAs: return slot.loggedInAs;
    }
    return {};
}

void InstanceLiveFields::setLoginText(LoginField f, int n, std::string_view v) {
    // The accounts and logins read their rows themselves when they act on them.
    if (accounts() == nullptr) InstanceFields::setLoginText(f, n, v);
}

bool InstanceLiveFields::loggedIn(int n) const {
    model::InstanceAccounts* a = accounts();
    if (a == nullptr) return InstanceFields::loggedIn(n);
    return model::LoginTable::validSlot(n) && a->logins.loggedIn[static_cast<std::size_t>(n)];
}

void InstanceLiveFields::setStreamKey(const char* key) {
    if (common.encoderInstance && key != nullptr) common.encoderInstance->setStreamKey(key);
}

void InstanceLiveFields::checkAccountRow(int k) {
    model::InstanceAccounts* a = accounts();
    if (a == nullptr) return;
    // The visibility walk comes before the store walk: the check reads the rows themselves.
    a->rows.readPending(a->accounts);
    a->accounts.checkAccountRow(k, a->rows);
}

void InstanceLiveFields::clearLoginErrorMark(LoginField f, int n) {
    if (model::InstanceAccounts* a = accounts()) {
        a->rows.setErrorMark(
            f == LoginField::userNameEntry ? model::MarkedField::loginUserName : model::MarkedField::loginPassword, n,
            false);
    }
}

}  // namespace kestrava::app

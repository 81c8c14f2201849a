/*
 * Routes the settings walks' field reads and writes either to the instance's web members or, for
 * every other field, to the plain InstanceFields base. Login state, account checks and error marks
 * go to the instance's accounts when they exist; without them loggedIn falls back to the base and
 * the other account calls do nothing.
 */
#include "app/InstanceLiveFields.h"

#include "app/KestravaParameters.h"
#include "model/InstanceAccounts.h"

#include <algorithm>

using kestrava::model::CommonBase;

using kestrava::app::KestravaParameters;

namespace kestrava::app {

using settings::Field;
using settings::LoginField;

InstanceLiveFields::InstanceLiveFields(KestravaParameters& common_, const settings::LiveValues& values)
    : InstanceFields(values), common(common_) {}

model::InstanceAccounts* InstanceLiveFields::accounts() const {
    // Gives a plain pointer to the accounts, or null while the common part holds none.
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
    // The port is atomic, so it is read with load(); every other int field comes from the base.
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
        // A whitelist longer than CommonBase::whiteListMax is cut to that many characters; a
        // shorter one is kept whole.
        common.webWhiteList = v.substr(0, std::min(v.size(), CommonBase::whiteListMax));
    } else {
        InstanceFields::setText(f, v);
    }
}

bool InstanceLiveFields::loggedIn(int n) const {
    model::InstanceAccounts* a = accounts();
    if (a == nullptr) return InstanceFields::loggedIn(n);
    // The slot is checked before it indexes the login table, so an invalid slot reads as not
    // logged in.
    return model::LoginTable::validSlot(n) && a->logins.loggedIn[static_cast<std::size_t>(n)];
}

void InstanceLiveFields::setStreamKey(const char* key) {
    // A null key or a missing encoder instance is ignored.
    if (common.encoderInstance && key != nullptr) common.encoderInstance->setStreamKey(key);
}

void InstanceLiveFields::checkAccountRow(int k) {
    model::InstanceAccounts* a = accounts();
    if (a == nullptr) return;
    // The records take the pending rows as they stand; the walks do not move account values.
    a->rows.readPending(a->accounts);
    a->accounts.checkAccountRow(k, a->rows);
}

void InstanceLiveFields::clearLoginErrorMark(LoginField f, int n) {
    if (model::InstanceAccounts* a = accounts()) {
        // The login field picks which mark is cleared: the user-name entry clears the user-name
        // mark, any other field the password mark.
        a->rows.setErrorMark(
            f == LoginField::userNameEntry ? model::MarkedField::loginUserName : model::MarkedField::loginPassword, n,
            false);
    }
}

}  // namespace kestrava::app

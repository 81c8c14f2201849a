#pragma once

#include "model/AccountRows.h"
#include "model/LoginTable.h"
#include "model/LoginThrottle.h"
#include "model/UserAccounts.h"
#include "params/ButtonFunction.h"
#include "params/PListManager.h"

#include <array>
#include <string>
#include <string_view>

namespace kestrava::logging {
class Logger;
}

namespace kestrava::settings {
struct TreeSources;
}

namespace kestrava::model {

// The accounts, logins and rights of one instance, tied to the account and login rows of its
// settings tree: the defaults and actions the declaration reads, the buttons "Log in", "Log out"
// and "Apply changes (BE CAREFUL!)", the account list's row operations, and the steps after a
// whole settings file was loaded. Every operation runs where the rows are changed (a web worker
// holding the instance's locks, or the loader); none takes a lock of its own.
class InstanceAccounts {
public:
    InstanceAccounts(params::ParamTable& table, kestrava::logging::Logger* logger = nullptr,
                     const kestrava::platform::SystemClock& clock = kestrava::platform::realSystemClock());
    InstanceAccounts(const InstanceAccounts&) = delete;
    InstanceAccounts& operator=(const InstanceAccounts&) = delete;

    // The records' state and the actions, for the declaration of the rows. The actions must
    // outlive the rows: they are members of this object.
    void fillSources(settings::TreeSources& sources) const;

    // After a whole settings file was applied to the rows: the committed rows become the
    // committed accounts, pending edits are dropped, the rows are brought in line and every
    // slot logs in again with what its fields hold.
    void afterWholeFileLoad();

    // The button actions, for client view n.
    void logIn(int n);
    void logOut(int n);
    bool applyChanges(int n);

    // The address of the client whose request view n serves, for the log and the failed-login
    // throttle. A view no client has named counts as an unknown address, which is not throttled.
    void setClientAddress(int view, std::string_view address);

    UserAccounts accounts;
    LoginThrottle throttle;
    AccountRows rows;
    LoginTable logins;

private:
    void accountRowsChanged();

    std::array<std::string, LoginTable::slotCount> clientAddresses;
    params::ButtonFunction logInAction;
    params::ButtonFunction logOutAction;
    params::ButtonFunction applyAction;
    params::PListManager::RowOperations accountListOperations;
};

}  // namespace kestrava::model

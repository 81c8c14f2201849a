#pragma once

#include "settings/EncoderSettingsTree.h"
#include "settings/TreeSources.h"

#include <array>
#include <memory>
#include <span>
#include <vector>

namespace kestrava::params {
class Param;
class PBool;
class PDec;
class PEnum;
class PListManager;
class PString;
}  // namespace kestrava::params

namespace kestrava::settings {

// The rows of the account settings and of the accounts page, each typed as declared. The walks
// keep their shared steps on them; the instance's account records read and write their values
// through them, and through nothing else.
struct AccountRowSet {
    struct CommittedAccountRows {
        params::PBool* on;
        params::PString* userName;
        params::PString* passwordHash;
        params::PEnum* admin;
        params::PEnum* settings;
    };
    struct PendingAccountRows {
        params::PBool* on;
        params::PString* userName;
        params::PString* password;
        params::PString* repeat;
        params::Param* heading;
        params::PEnum* admin;
        params::PEnum* settings;
    };
    struct LoginRows {
        params::Param* loginHeading;
        params::Param* logoutHeading;
        params::PString* userName;
        params::PString* password;
        params::Param* logIn;
        params::PString* loggedInAs;
        params::Param* logOut;
        params::Param* rightsIssue;
    };

    params::Param* openLogin = nullptr;
    params::PBool* protection = nullptr;
    params::PBool* pendingProtection = nullptr;
    std::array<CommittedAccountRows, accountCount> committedAccounts{};
    params::PListManager* accountList = nullptr;
    std::array<PendingAccountRows, accountCount> pendingAccounts{};
    params::Param* openAccount = nullptr;
    params::Param* accountInfo = nullptr;
    params::Param* accountText = nullptr;
    std::array<LoginRows, loginSlotCount> logins{};
    std::array<params::Param*, 5> accountPageTail{};  // two sections and three headings
    params::Param* applyAccounts = nullptr;
};

// Every row of a settings tree that the walks and the account records reach, resolved once by its
// place in the declaration.
struct TreeRows : AccountRowSet {
    struct DestinationRows {
        params::PBool* on;
        params::PString* host;
        params::PDec* port;
        params::PEnum* nic;
        params::PString* description;
    };

    std::vector<params::Param*> mainRows;  // the row table's own rows, in table order
    std::array<DestinationRows, destinationCount> destinationRows{};

    // Controlling rows the rules read.
    params::PBool* webEnable = nullptr;
    params::PEnum* version = nullptr;
    params::PBool* plus = nullptr;
    params::PBool* variableBitrate = nullptr;
    params::PBool* gpsOn = nullptr;
    params::PEnum* gpsDevice = nullptr;
    params::PBool* nmeaData = nullptr;
    params::PBool* protectStream = nullptr;
    params::PBool* tiltOn = nullptr;
    params::PListManager* destinationList = nullptr;
};

// `rows` is a tree built by buildEncoderSettings, in creation order. Throws std::logic_error,
// naming the place and the row, when a row is missing, stands elsewhere or has another class than
// the declaration gives it: the tree never changes after it was built, so it is checked once.
TreeRows resolveTreeRows(std::span<const std::unique_ptr<params::Param>> rows);

}  // namespace kestrava::settings

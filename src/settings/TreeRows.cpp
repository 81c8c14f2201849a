/*
 * Matches a built settings tree, given as its rows in creation order, against the row table and
 * returns typed pointers to the rows the walks and account records use. A RowReader cursor takes
 * the rows one at a time while the table is replayed: main rows are checked against their declared
 * class through readMainRow, and the destination and account families are read in their fixed
 * per-group orders. A row that is out of place, of another class, missing or surplus throws
 * std::logic_error, so a TreeRows is only ever returned complete.
 */
#include "settings/TreeRows.h"

#include "params/PBool.h"
#include "params/PButton.h"
#include "params/PCorvixKoekError.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PInt.h"
#include "params/PListManager.h"
#include "params/PString.h"
#include "params/PSubLevel.h"
#include "settings/RowTable.h"

#include <stdexcept>
#include <string>

namespace kestrava::settings {

using namespace params;

namespace {

// Takes member n's id as first + n, so within a family each row kind's ids must stand
// consecutively in ParamId.
ParamId nthParam(ParamId first, int n) { return static_cast<ParamId>(first + n); }

// Resolves the creation-order list once: each call takes the next row and checks that it is the
// declared one.
class RowReader {
public:
    // The rows are borrowed, so the span must outlive the reader.
    explicit RowReader(std::span<const std::unique_ptr<Param>> rows) : rows(rows) {}

    // P defaults to Param, so a row whose class the table does not pin down is checked by id
    // alone. The position advances only on success and every failure throws, so no row is ever
    // skipped.
    template <class P = Param>
    P* next(ParamId id) {
        if (at >= rows.size()) fail(id, "the tree ends early");
        Param* p = rows[at].get();
        // A null row fails the same way as a row with another id.
        if (p == nullptr || p->id() != id) fail(id, "another row stands here");
        // The id already matched, so this catches a row declared with one class but built as
        // another.
        auto* typed = dynamic_cast<P*>(p);
        if (typed == nullptr) fail(id, "the row has another class");
        ++at;
        return typed;
    }
    std::size_t position() const { return at; }

private:
    // The message gives the cursor position and the id, for example "settings tree: row 12 (id
    // 40): another row stands here".
    [[noreturn]] void fail(ParamId id, const char* why) const {
        throw std::logic_error("settings tree: row " + std::to_string(at) + " (id " + std::to_string(id) +
                               "): " + why);
    }
    std::span<const std::unique_ptr<Param>> rows;
    std::size_t at = 0;
};

// Float, GainDb and Tilt rows are all checked as PFloat; classes with no case here, such as Hr,
// Wave, Spectrum and ErrorList, are checked only by id.
Param* readMainRow(RowReader& r, const RowSpec& spec) {
    switch (spec.cls) {
        case Cls::Bool: return r.next<PBool>(spec.id);
        case Cls::Enum: return r.next<PEnum>(spec.id);
        case Cls::String: return r.next<PString>(spec.id);
        case Cls::Dec: return r.next<PDec>(spec.id);
        case Cls::Int: return r.next<PInt>(spec.id);
        case Cls::Float:
        case Cls::GainDb:
        case Cls::Tilt: return r.next<PFloat>(spec.id);
        case Cls::ListManager: return r.next<PListManager>(spec.id);
        case Cls::Button: return r.next<PButton>(spec.id);
        case Cls::DisplayText: return r.next<PDisplayText>(spec.id);
        case Cls::SubLevel: return r.next<PSubLevel>(spec.id);
        default: return r.next<Param>(spec.id);
    }
}

}  // namespace

// Section steps stand for no tree row and take nothing from the reader, which keeps it aligned
// with the walks that skip them the same way.
TreeRows resolveTreeRows(std::span<const std::unique_ptr<Param>> rows) {
    TreeRows t;
    RowReader r(rows);
    for (const RowSpec& spec : encoderRowTable()) {
        switch (spec.cls) {
            case Cls::Section: continue;
            case Cls::Destinations:
                // Each destination takes five rows in the order on, host, port, interface, name.
                // The braced list evaluates its elements left to right, and the reader's order
                // depends on that.
                for (int i = 0; i < destinationCount; ++i) {
                    t.destinationRows[static_cast<std::size_t>(i)] = {
                        r.next<PBool>(nthParam(PARAM_KVRA_Enabled_0, i)), r.next<PString>(nthParam(PARAM_KVRA_IP_0, i)),
                        r.next<PDec>(nthParam(PARAM_KVRA_Port_0, i)), r.next<PEnum>(nthParam(PARAM_KVRA_Interface_0, i)),
                        r.next<PString>(nthParam(PARAM_KVRA_NAME_0, i))};
                }
                continue;
            // The accounts family is 3 rows, then 5 for each committed account, the account list,
            // 7 for each pending account, 3 more, 8 for each login slot, the 5-row tail and the
            // apply button: 381 rows for 10 accounts and 31 slots, the same count the account
            // walks add to the cursor.
            case Cls::Accounts:
                t.openLogin = r.next<PSubLevel>(ID_OPEN_LOGIN);
                t.protection = r.next<PBool>(PARAM_PASSWORD_PROTECTIONON_ANY);
                t.pendingProtection = r.next<PBool>(NOSAVEPARAM_PASSWORD_PROTECTIONON_ANY);
                for (int k = 0; k < accountCount; ++k) {
                    t.committedAccounts[static_cast<std::size_t>(k)] = {
                        r.next<PBool>(nthParam(PARAM_PASSWORD_PROTECTIONON_0, k)),
                        r.next<PString>(nthParam(PARAM_PASSWORD_USERNAME_0, k)),
                        r.next<PString>(nthParam(PARAM_PASSWORD_STRING_0, k)),
                        r.next<PEnum>(nthParam(PARAM_PASSWORD_PROTECTION_MASK_ADMIN_0, k)),
                        r.next<PEnum>(nthParam(PARAM_PASSWORD_PROTECTION_MASK_QUICK_0, k))};
                }
                t.accountList = r.next<PListManager>(PARAM_LISTMANAGER_Login);
                for (int k = 0; k < accountCount; ++k) {
                    t.pendingAccounts[static_cast<std::size_t>(k)] = {
                        r.next<PBool>(nthParam(NOSAVEPARAM_PASSWORD_PROTECTIONON_0, k)),
                        r.next<PString>(nthParam(NOSAVEPARAM_PASSWORD_USERNAME_0, k)),
                        r.next<PString>(nthParam(NOSAVEPARAM_PASSWORD_STRING_0, k)),
                        r.next<PString>(nthParam(NOSAVEPARAM_PASSWORD2_STRING_0, k)),
                        r.next<PHr>(nthParam(ID_OPEN_PASSWORD_PROTECTION_MASKS_0, k)),
                        r.next<PEnum>(nthParam(NOSAVEPARAM_PASSWORD_PROTECTION_MASK_ADMIN_0, k)),
                        r.next<PEnum>(nthParam(NOSAVEPARAM_PASSWORD_PROTECTION_MASK_QUICK_0, k))};
                }
                t.openAccount = r.next<PSubLevel>(ID_OPEN_ACCOUNT);
                t.accountInfo = r.next<PHr>(ID_OPEN_PASSWORD_INFO);
                t.accountText = r.next<PDisplayText>(ID_OPEN_ACCOUNT_TEXT);
                for (int s = 0; s < loginSlotCount; ++s) {
                    t.logins[static_cast<std::size_t>(s)] = {
                        r.next<PHr>(nthParam(ID_OPEN_PASSWORD_LOGIN1_0, s)),
                        r.next<PHr>(nthParam(ID_OPEN_PASSWORD_LOGOUT1_0, s)),
                        r.next<PString>(nthParam(NOSAVEPARAM_USERNAME2_0, s)),
                        r.next<PString>(nthParam(NOSAVEPARAM_PASSWORD2_0, s)),
                        r.next<PButton>(nthParam(NOSAVEPARAM_PASSWORD_LOGIN2_0, s)),
                        r.next<PString>(nthParam(NOPARAM_LoggedInAs_0, s)),
                        r.next<PButton>(nthParam(NOSAVEPARAM_PASSWORD_LOGOUT2_0, s)),
                        r.next<PDisplayText>(nthParam(NOSAVEPARAM_RIGHTS_ISSUE_0, s))};
                }
                t.accountPageTail = {r.next<PSubLevel>(ID_SUBLEVEL_PASSWORD_LOGIN),
                                   r.next<PHr>(ID_SUBLEVEL_PASSWORD_LOGIN_USERACCOUNTS),
                                   r.next<PSubLevel>(ID_SUBLEVEL_PASSWORD_ACCOUNTS),
                                   r.next<PHr>(ID_OPEN_PASSWORD_ACCOUNTS_MORE),
                                   r.next<PHr>(ID_OPEN_PASSWORD_ACCOUNTS_ACTIVATE)};
                t.applyAccounts = r.next<PButton>(NOSAVEPARAM_PASSWORD_ACTIVATE);
                continue;
            default: break;
        }
        // mainRows keeps table order, and the walks index it with a running counter that skips the
        // same steps this loop skips.
        Param* p = readMainRow(r, spec);
        t.mainRows.push_back(p);
        // These casts hold only if the table declares each of these ids with the matching class,
        // and readMainRow has already checked that class.
        switch (spec.id) {
            case PARAM_WebserverEnable: t.webEnable = static_cast<PBool*>(p); break;
            case PARAM_KVRA_Version: t.version = static_cast<PEnum*>(p); break;
            case PARAM_KVRA_PlusEnabled: t.plus = static_cast<PBool*>(p); break;
            case PARAM_KVRA_VariableBitrate: t.variableBitrate = static_cast<PBool*>(p); break;
            case PARAM_KVRA_gps_stamping_enabled: t.gpsOn = static_cast<PBool*>(p); break;
            case PARAM_KVRA_GpsNmeaDeviceSelection: t.gpsDevice = static_cast<PEnum*>(p); break;
            case NOSAVEPARAM_has_nmea_timestamps: t.nmeaData = static_cast<PBool*>(p); break;
            case PARAM_KVRA_PasswordProtectStream: t.protectStream = static_cast<PBool*>(p); break;
            case PARAM_inputtilt_on: t.tiltOn = static_cast<PBool*>(p); break;
            case PARAM_KVRA_OUTPUTCOUNT: t.destinationList = static_cast<PListManager*>(p); break;
            default: break;
        }
    }
    // Checked after the whole table is replayed, so rows left unread cannot go unnoticed.
    if (r.position() != rows.size()) throw std::logic_error("settings tree: the tree has rows past its end");
    // A table that leaves out a controlling row fails here, not later on a walk's null
    // dereference.
    if (t.webEnable == nullptr || t.version == nullptr || t.plus == nullptr || t.variableBitrate == nullptr ||
        t.gpsOn == nullptr || t.gpsDevice == nullptr || t.nmeaData == nullptr || t.protectStream == nullptr ||
        t.tiltOn == nullptr || t.destinationList == nullptr) {
        throw std::logic_error("settings tree: a controlling row is missing");
    }
    return t;
}

}  // namespace kestrava::settings

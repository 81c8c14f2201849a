/*
 * Replays the row table over a resolved tree to move values and states between the rows and the
 * live records. Each public walk instantiates walk with a mode: store copies row values into
 * EncoderSettings or LiveFields, load copies them back, enabled re-applies the enabled rules, and
 * visibility does neither. Every mode takes change flags, re-applies shown rules and carries the
 * Kestrava+ state in a WalkState. Enabled rules read controlling rows declared earlier, so the
 * table order is also the order the rules need. The returned WalkCursor counts every tree row
 * passed.
 */
#include "settings/TreeWalks.h"

#include "params/PBool.h"
#include "params/PButton.h"
#include "params/PCorvixKoekError.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PInt.h"
#include "params/PListManager.h"
#include "params/PString.h"
#include "params/PSubLevel.h"
#include "settings/EncoderSettings.h"
#include "settings/LiveFields.h"
#include "settings/SectionNames.h"

#include <bitset>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrava::settings {

using namespace params;

namespace {

// A switch counts as on only while it is also enabled, so disabling a parent switch also turns off
// the rules that rows after it read.
bool active(const PBool* p) { return p->isEnabled() && p->current(); }

// Takes (reads and clears) the flag that tells the walks a value changed since one last looked.
bool take(Param* p) { return p->valueChanged.take(anyView); }

// Stops at the first NUL or after N - 1 characters, so an unterminated field still yields at most
// N - 1 characters.
template <std::size_t N>
std::string_view fieldView(const char (&text)[N]) {
    return {text, strnlen(text, N - 1)};
}
template <std::size_t N>
std::string_view fieldView(const std::array<char, N>& text) {
    return {text.data(), strnlen(text.data(), N - 1)};
}

// A text into a fixed field of `size` bytes: cut to size - 1 characters (and at a NUL), then
// terminated.
void copyInto(char* to, std::size_t size, std::string_view from) {
    const std::size_t nul = from.find('\0');
    if (nul != std::string_view::npos) from = from.substr(0, nul);
    const std::size_t n = std::min(from.size(), size - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}
template <std::size_t N>
void copyInto(std::array<char, N>& to, std::string_view from) {
    copyInto(to.data(), N, from);
}

// A text whose first character is NUL counts as empty, the same as a zero-length one.
bool textEmpty(const PString& p) {
    return p.inspectCurrent([](const std::string& s) { return s.empty() || s[0] == '\0'; });
}

// Whether two rows' texts agree in their first n characters, a NUL ending a text.
bool sameTextPrefix(const PString& a, const PString& b, std::size_t n) {
    char kept[65];
    const std::size_t limit = std::min(n, sizeof kept - 1);
    const std::size_t len = a.inspectCurrent([&](const std::string& s) {
        const std::size_t m = strnlen(s.c_str(), std::min(s.size(), limit));
        std::memcpy(kept, s.data(), m);
        return m;
    });
    return b.inspectCurrent([&](const std::string& s) {
        const std::size_t m = strnlen(s.c_str(), std::min(s.size(), limit));
        return m == len && std::memcmp(kept, s.data(), m) == 0;
    });
}

// The fields of EncoderSettings by row-table field; null for a field that lives elsewhere.
bool* boolField(EncoderSettings& e, Field f) {
    switch (f) {
        case Field::PlusMode: return &e.plusMode;
        case Field::VariableBitrate: return &e.variableBitrate;
        case Field::GpsOn: return &e.gpsOn;
        case Field::StreamProtection: return &e.streamProtection;
        case Field::TiltOn: return &e.tiltOn;
        default: return nullptr;
    }
}

std::int32_t* intField(EncoderSettings& e, Field f) {
    switch (f) {
        case Field::CodecVersion: return &e.codecVersion;
        case Field::BitrateVersion0: return &e.bitrateVersion0;
        case Field::Bitrate: return &e.bitrate;
        case Field::BitratePlus: return &e.bitratePlus;
        case Field::VbrNoiseLevel: return &e.vbrNoiseLevel;
        case Field::VbrMaxBitrate: return &e.vbrMaxBitrate;
        case Field::FecGroupSize: return &e.fecGroupSize;
        case Field::FecOverhead: return &e.fecOverhead;
        case Field::RateLimit: return &e.rateLimitMargin;
        case Field::GpsDevice: return &e.gpsDevice;
        case Field::GpsBaudRate: return &e.gpsBaudRate;
        case Field::InputDevice: return &e.inputDevice;
        default: return nullptr;
    }
}

// Floats have no fallback, so a float row whose field is not listed here moves no value in either
// direction.
float* floatField(EncoderSettings& e, Field f) {
    switch (f) {
        case Field::ResetInterval: return &e.keyframeInterval;
        case Field::GpsClockOffset: return &e.gpsClockOffset;
        case Field::GpsUsbDelay: return &e.gpsUsbDelay;
        case Field::InputGain: return &e.inputGain;
        case Field::TiltRc: return &e.tiltRc;
        default: return nullptr;
    }
}

struct TextField {
    char* text = nullptr;
    std::size_t size = 0;
};
// size is the whole array including its terminator, as copyInto expects.
TextField textField(EncoderSettings& e, Field f) {
    switch (f) {
        case Field::GpsDeviceName: return {e.gpsDeviceName, sizeof e.gpsDeviceName};
        case Field::StreamKey: return {e.activeStreamKeyHash, sizeof e.activeStreamKeyHash};
        case Field::StreamPassword: return {e.newStreamPassword, sizeof e.newStreamPassword};
        case Field::StreamKeyEntry: return {e.newStreamKeyHash, sizeof e.newStreamKeyHash};
        default: return {};
    }
}

}  // namespace

// resolveTreeRows runs in the base initializer and throws before any other member is set, so a
// tree that does not match the table never yields a TreeWalks.
TreeWalks::TreeWalks(std::span<const std::unique_ptr<Param>> rows, EncoderSettings& settings_, LiveFields& fields_)
    : TreeRows(resolveTreeRows(rows)),
      settings(settings_),
      fields(fields_),
      rowCount_(static_cast<std::int32_t>(rows.size())) {}

WalkCursor TreeWalks::storeParamsToSettings() { return walk<Mode::store>(); }
WalkCursor TreeWalks::loadParamsFromSettings() { return walk<Mode::load>(); }
WalkCursor TreeWalks::refreshVisibility() { return walk<Mode::visibility>(); }
WalkCursor TreeWalks::refreshEnabledStates() { return walk<Mode::enabled>(); }

// c.section starts at the name for -1 until the first Section step. k advances only on main rows,
// keeping mainRows in step with the table.
template <TreeWalks::Mode M>
WalkCursor TreeWalks::walk() {
    WalkCursor c;
    c.section = &sectionName(-1);
    WalkState w;
    std::size_t k = 0;
    for (const RowSpec& spec : encoderRowTable()) {
        switch (spec.cls) {
            case Cls::Section: c.section = &sectionName(spec.arg); continue;
            case Cls::Destinations: destinations<M>(c); continue;
            case Cls::Accounts:
                c.section = &sectionName(SectionEntry::userRights);
                accountSettings<M>(c, w);
                accountPage<M>(c, w);
                continue;
            default: break;
        }
        mainRow<M>(spec, *mainRows[k++], w);
        ++c.position;
    }
    return c;
}

// The value step comes first, then the enabled step, then plusActive. Because it is read after the
// plus row's own enabled step, the rows after it see that fresh state. Shown rules and the
// companion rate are re-applied in every mode, visibility included.
template <TreeWalks::Mode M>
void TreeWalks::mainRow(const RowSpec& spec, Param& p, WalkState& w) {
    if constexpr (M == Mode::store) storeRow(spec, p);
    if constexpr (M == Mode::load) loadRow(spec, p);
    if constexpr (M == Mode::enabled) {
        // Sections and the error list have no enabled state of their own.
        if (spec.cls != Cls::SubLevel && spec.cls != Cls::ErrorList) p.setEnabled(enabledBy(spec.enabled, w));
    }
    if (&p == plus) w.plusActive = active(plus);
    if (spec.shown != Shown::NoRule) p.setShown(shownBy(spec.shown, w));
    if (spec.id == PARAM_KVRA_TRPMaxBytesPerSecond) static_cast<PInt&>(p).setCompanionValue(settings.totalBitrate);
}

// Reads the version and GPS device rows as they stand now, not walk state, so a row's shown state
// depends on where those rows' values were last set.
bool TreeWalks::shownBy(Shown rule, const WalkState& w) const {
    return shownByRule(rule, version->current(), w.plusActive, gpsDevice->current());
}

// KeyPresent, PasswordEntered and KeyEntered read EncoderSettings rather than rows, so they
// reflect the last store or the other writers of those fields. NmeaData reads the light's value
// whether or not it is enabled.
bool TreeWalks::enabledBy(Enabled rule, const WalkState& w) const {
    switch (rule) {
        case Enabled::Always: return true;
        case Enabled::Never: return false;
        case Enabled::WebOn: return active(webEnable);
        case Enabled::PlusCapable: return version->current() >= 3;
        case Enabled::PlusActive: return w.plusActive;
        case Enabled::VbrActive: return active(variableBitrate);
        case Enabled::GpsOn: return active(gpsOn);
        case Enabled::GpsNamed: return gpsDevice->isEnabled() && gpsDevice->current() == -1;
        case Enabled::GpsClock: return gpsDevice->isEnabled() && gpsDevice->current() == -2;
        case Enabled::GpsDeviceEnabled: return gpsDevice->isEnabled();
        case Enabled::NmeaData: return nmeaData->current();
        case Enabled::KeyPresent: return settings.streamKeyPresent;
        case Enabled::StreamProtected: return active(protectStream);
        case Enabled::PasswordEntered: return settings.newStreamPassword[0] != '\0';
        case Enabled::KeyEntered: return settings.newStreamKeyHash[0] != '\0';
        case Enabled::TiltOn: return active(tiltOn);
    }
    return true;
}

// Bool and int values go to EncoderSettings when it has the field, otherwise to LiveFields.
// ListManager rows are read through PInt, and only their count is stored.
void TreeWalks::storeRow(const RowSpec& spec, Param& p) {
    const Field f = spec.field;
    switch (spec.cls) {
        case Cls::Bool: {
            const bool v = static_cast<PBool&>(p).current();
            if (bool* to = boolField(settings, f)) {
                *to = v;
            } else {
                fields.setBool(f, v);
            }
            break;
        }
        case Cls::Enum:
        case Cls::Dec:
        case Cls::Int:
        case Cls::ListManager: {
            // A whole number field takes the low 32 bits.
            const auto v = spec.cls == Cls::Enum ? static_cast<PEnum&>(p).current()
                                                 : static_cast<std::int32_t>(static_cast<PInt&>(p).current());
            if (std::int32_t* to = intField(settings, f)) {
                *to = v;
            } else {
                fields.setInt(f, v);
            }
            break;
        }
        case Cls::Float:
        case Cls::GainDb:
        case Cls::Tilt:
            if (float* to = floatField(settings, f)) *to = static_cast<PFloat&>(p).current();
            break;
        case Cls::String: {
            auto& s = static_cast<PString&>(p);
            // The stream key always takes its own step, so that changes reach LiveFields.
            if (f == Field::StreamKey) {
                streamKeyStep(s);
            } else if (s.takeChangedSinceStore() && f != Field::ProgramVersion) {
                const TextField to = textField(settings, f);
                if (to.text != nullptr) {
                    s.inspectCurrent([&](const std::string& v) { copyInto(to.text, to.size, v); });
                } else {
                    fields.setText(f, s.current());
                }
            }
            break;
        }
        case Cls::DisplayText:
            // Shown, not edited: filled from its field by every walk that moves values.
            static_cast<PDisplayText&>(p).setValue(fields.getText(f));
            break;
        default: break;
    }
}

// Keeps a copy of the old key, forces the terminator at the last byte, copies in a changed row
// value cut to keyChars, and reports to LiveFields only when the first keyChars characters differ.
// Storing the same key again reports nothing.
void TreeWalks::streamKeyStep(PString& row) {
    char* key = settings.activeStreamKeyHash;
    constexpr std::size_t keyChars = sizeof settings.activeStreamKeyHash - 1;
    char kept[keyChars + 1];
    copyInto(kept, sizeof kept, std::string_view(key, strnlen(key, keyChars)));
    key[keyChars] = '\0';
    if (row.takeChangedSinceStore()) {
        row.inspectCurrent([&](const std::string& v) { copyInto(key, keyChars + 1, v); });
    }
    if (std::strncmp(kept, key, keyChars) != 0) {
        fields.setStreamKey(key);
        // The terminator is set again after the report, keeping the field terminated at keyChars.
        key[keyChars] = '\0';
    }
}

// Unlike a store, a load also writes the program version row. Fixed text fields are read up to
// their size minus one, even when they lack a terminator.
void TreeWalks::loadRow(const RowSpec& spec, Param& p) {
    const Field f = spec.field;
    switch (spec.cls) {
        case Cls::Bool: {
            const bool* from = boolField(settings, f);
            static_cast<PBool&>(p).setValue(from != nullptr ? *from : fields.getBool(f));
            break;
        }
        case Cls::Enum:
        case Cls::Dec:
        case Cls::Int:
        case Cls::ListManager: {
            const std::int32_t* from = intField(settings, f);
            const std::int32_t v = from != nullptr ? *from : fields.getInt(f);
            if (spec.cls == Cls::Enum) {
                static_cast<PEnum&>(p).setValue(v);
            } else {
                static_cast<PInt&>(p).setValue(v);
            }
            break;
        }
        case Cls::Float:
        case Cls::GainDb:
        case Cls::Tilt:
            if (const float* from = floatField(settings, f)) static_cast<PFloat&>(p).setValue(*from);
            break;
        case Cls::String: {
            const TextField from = textField(settings, f);
            auto& s = static_cast<PString&>(p);
            if (from.text != nullptr) {
                s.setValue(std::string(from.text, strnlen(from.text, from.size - 1)));
            } else {
                s.setValue(fields.getText(f));
            }
            break;
        }
        case Cls::DisplayText: static_cast<PDisplayText&>(p).setValue(fields.getText(f)); break;
        default: break;
    }
}

// Each destination takes five tree rows. In enabled mode the on switch is always enabled, and the
// other four rows follow whether it is active.
template <TreeWalks::Mode M>
void TreeWalks::destinations(WalkCursor& c) {
    EncoderSettings& e = settings;
    // Rows are marked in use after the last group: marking lays the list out again, and hiding
    // a row forgets its change flags, which would lose a change of a later row of the same walk.
    std::bitset<destinationCount> inUseRows;
    for (std::size_t i = 0; i < destinationRows.size(); ++i) {
        const DestinationRows& d = destinationRows[i];
        if constexpr (M == Mode::store) e.destinationOn[i] = d.on->current();
        if constexpr (M == Mode::load) d.on->setValue(e.destinationOn[i]);
        if constexpr (M == Mode::enabled) d.on->setEnabled(true);
        // Each take is placed before the ||, so short-circuiting never skips a flag. A change to
        // on, host, port or interface marks the destination in use.
        bool inUse = take(d.on);
        const bool on = active(d.on);

        if constexpr (M == Mode::store) {
            if (d.host->takeChangedSinceStore()) {
                d.host->inspectCurrent([&](const std::string& v) { copyInto(e.destinationHost[i], v); });
            }
        }
        if constexpr (M == Mode::load) d.host->setValue(std::string(fieldView(e.destinationHost[i])));
        if constexpr (M == Mode::enabled) d.host->setEnabled(on);
        inUse = take(d.host) || inUse;

        if constexpr (M == Mode::store) e.destinationPort[i] = static_cast<std::int32_t>(d.port->current());
        if constexpr (M == Mode::load) d.port->setValue(e.destinationPort[i]);
        if constexpr (M == Mode::enabled) d.port->setEnabled(on);
        inUse = take(d.port) || inUse;

        if constexpr (M == Mode::store) e.destinationNic[i] = d.nic->current();
        if constexpr (M == Mode::load) d.nic->setValue(e.destinationNic[i]);
        if constexpr (M == Mode::enabled) d.nic->setEnabled(on);
        // A changed interface choice is copied as its save text in every mode, a load that raises
        // the flag included.
        if (take(d.nic)) {
            copyInto(e.destinationInterface[i], d.nic->saveText(0));
            inUse = true;
        }

        // The description alone does not make a destination in use.
        if constexpr (M == Mode::store) {
            if (d.description->takeChangedSinceStore()) {
                d.description->inspectCurrent(
                    [&](const std::string& v) { copyInto(e.destinationDescription[i], v); });
            }
        }
        if constexpr (M == Mode::load) d.description->setValue(std::string(fieldView(e.destinationDescription[i])));
        if constexpr (M == Mode::enabled) d.description->setEnabled(on);

        inUseRows[i] = inUse;
        c.position += 5;
    }
    // markRowUsed takes the destination's index in the list.
    for (std::size_t i = 0; i < destinationRows.size(); ++i) {
        if (inUseRows[i]) destinationList->markRowUsed(static_cast<std::int64_t>(i));
    }
}

// Adds 124 positions for 10 accounts: 1 + 2 + 5 per committed account + 1 + 7 per pending account.
// Committed accounts are enabled by the pending protection switch, and their detail rows by the
// account's own switch. Committed flags are not taken here.
template <TreeWalks::Mode M>
void TreeWalks::accountSettings(WalkCursor& c, WalkState& w) {
    // The values of these rows travel between the rows and the account records by the model's
    // account rows alone; the walks keep only their shared steps here.
    c.position += 1;  // the section row
    if constexpr (M == Mode::enabled) {
        protection->setEnabled(true);
        pendingProtection->setEnabled(true);
    }
    // Taking the pending switch's flag here makes a protection change re-check every pending
    // account below.
    w.protectionChanged = take(pendingProtection);
    w.pendingProtection = active(pendingProtection);
    c.position += 2;

    for (int k = 0; k < accountCount; ++k) {
        const CommittedAccountRows& a = committedAccounts[static_cast<std::size_t>(k)];
        if constexpr (M == Mode::enabled) {
            a.on->setEnabled(w.pendingProtection);
            const bool on = active(a.on);
            for (Param* p : {static_cast<Param*>(a.userName), static_cast<Param*>(a.passwordHash),
                             static_cast<Param*>(a.admin), static_cast<Param*>(a.settings)}) {
                p->setEnabled(on);
            }
        }
        c.position += 5;
    }

    if constexpr (M == Mode::store) {
        // Only the list's count moves here, through LiveFields.
        fields.setInt(Field::ActiveAccountCount, static_cast<std::int32_t>(accountList->current()));
    }
    if constexpr (M == Mode::load) accountList->setValue(fields.getInt(Field::ActiveAccountCount));
    if constexpr (M == Mode::enabled) accountList->setEnabled(w.pendingProtection);
    c.position += 1;

    std::bitset<accountCount> changedAccounts;
    for (int k = 0; k < accountCount; ++k) {
        const PendingAccountRows& a = pendingAccounts[static_cast<std::size_t>(k)];
        if constexpr (M == Mode::enabled) {
            a.on->setEnabled(w.pendingProtection);
            const bool on = active(a.on);
            for (Param* p : {static_cast<Param*>(a.userName), static_cast<Param*>(a.password),
                             static_cast<Param*>(a.repeat), a.heading, static_cast<Param*>(a.admin),
                             static_cast<Param*>(a.settings)}) {
                p->setEnabled(on);
            }
        }
        // Every flag is taken, whatever the others hold.
        bool changed = take(a.on);
        changed = take(a.userName) || changed;
        changed = take(a.password) || changed;
        changed = take(a.repeat) || changed;
        changed = take(a.admin) || changed;
        changed = take(a.settings) || changed;
        changedAccounts[static_cast<std::size_t>(k)] = changed;
        // The row check runs when this account changed or when the protection switch did, so a
        // protection change checks all 10 accounts.
        if (changed || w.protectionChanged) fields.checkAccountRow(k);
        c.position += 7;
    }
    // As with the destinations, after the last group.
    for (int k = 0; k < accountCount; ++k) {
        if (changedAccounts[static_cast<std::size_t>(k)]) accountList->markRowUsed(k);
    }
}

// Adds 3 + 8 per login slot + 5 + 1 positions, 257 for 31 slots. Shown states are set in every
// mode; the account rows show only while committed protection is on, and the info rows only while
// it is off.
template <TreeWalks::Mode M>
void TreeWalks::accountPage(WalkCursor& c, WalkState& w) {
    const bool protectionOn = active(protection);
    // Logins stay editable while either the committed or the pending protection is on.
    const bool loginEditable = protectionOn || w.pendingProtection;

    openAccount->setShown(protectionOn);
    for (Param* p : {accountInfo, accountText}) {
        if constexpr (M == Mode::enabled) p->setEnabled(true);
        p->setShown(!protectionOn);
    }
    c.position += 3;

    for (int s = 0; s < loginSlotCount; ++s) {
        const LoginRows& l = logins[static_cast<std::size_t>(s)];
        // loggedIn picks between the login form and the logged-in rows; both stay hidden unless
        // protection is on.
        const bool loggedIn = fields.loggedIn(s);
        // The program's own client (slot 0) never logs in.
        const bool loginForm = s >= 1 && protectionOn && !loggedIn;
        const bool loggedInState = s >= 1 && protectionOn && loggedIn;

        if constexpr (M == Mode::enabled) l.loginHeading->setEnabled(protectionOn);
        l.loginHeading->setShown(loginForm);
        if constexpr (M == Mode::enabled) l.logoutHeading->setEnabled(protectionOn);
        l.logoutHeading->setShown(loggedInState);

        if constexpr (M == Mode::enabled) {
            l.userName->setEnabled(loginEditable);
            l.password->setEnabled(loginEditable);
        }
        // A changed user name clears the marks of both fields, a changed password its own.
        if (take(l.userName)) {
            fields.clearLoginErrorMark(LoginField::userNameEntry, s);
            fields.clearLoginErrorMark(LoginField::passwordEntry, s);
        }
        if (take(l.password)) fields.clearLoginErrorMark(LoginField::passwordEntry, s);

        // Log in is enabled only when both the user name and the password hold text.
        if constexpr (M == Mode::enabled) l.logIn->setEnabled(!textEmpty(*l.userName) && !textEmpty(*l.password));
        l.logIn->setShown(loginForm);

        if constexpr (M == Mode::enabled) {
            l.loggedInAs->setEnabled(loggedIn);
            l.logOut->setEnabled(loggedIn);
            l.rightsIssue->setEnabled(true);
        }
        l.loggedInAs->setShown(loggedInState);
        l.logOut->setShown(loggedInState);
        c.position += 8;
    }

    if constexpr (M == Mode::enabled) {
        // The two sections are stepped over; the three headings are enabled.
        for (const std::size_t heading : {1u, 3u, 4u}) accountPageTail[heading]->setEnabled(true);
        applyAccounts->setEnabled(accountChangesPending());
    }
    // The five tail rows plus the apply button.
    c.position += static_cast<std::int32_t>(accountPageTail.size()) + 1;
}

// Changes are pending when the protection switches differ, or when any account's pending side
// differs from its committed one. The committed password hash is never compared; a typed password
// or repeat counts as a change on its own.
bool TreeWalks::accountChangesPending() const {
    if (protection->current() != pendingProtection->current()) return true;
    for (int k = 0; k < accountCount; ++k) {
        const CommittedAccountRows& c = committedAccounts[static_cast<std::size_t>(k)];
        const PendingAccountRows& p = pendingAccounts[static_cast<std::size_t>(k)];
        // Names count as equal when their first 32 characters agree, so "Admin" and "Admin" match.
        if (!sameTextPrefix(*c.userName, *p.userName, 32)) return true;
        if (c.on->current() != p.on->current()) return true;
        if (!textEmpty(*p.password) || !textEmpty(*p.repeat)) return true;
        if (c.admin->current() != p.admin->current()) return true;
        if (c.settings->current() != p.settings->current()) return true;
    }
    return false;
}

}  // namespace kestrava::settings

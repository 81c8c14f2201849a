#pragma once

#include "params/NamePair.h"
#include "params/Param.h"
#include "settings/EncoderSettingsTree.h"
#include "settings/RowTable.h"
#include "settings/TreeRows.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kestrava::params {
class PBool;
class PDec;
class PEnum;
class PFloat;
class PInt;
class PListManager;
class PString;
}  // namespace kestrava::params

namespace kestrava::settings {

struct EncoderSettings;
class LiveFields;

// Where a walk stands: the rows passed and the settings-file section of the last one.
struct WalkCursor {
    std::int32_t position = 0;
    const params::NamePair* section = nullptr;
};

// The four walks over the settings tree. Each replays the declaration (the row table and the
// generated families) in creation order, does its own step at each row, applies the row's shown
// rule, and performs at fixed rows the bookkeeping every walk shares, in a fixed order, since
// whichever walk runs first after a change consumes the rows' change flags:
// - the rate limiter shows the stream's total rate beside its value;
// - a destination whose On, IP, Port or NIC changed is marked in use in the destination list, and
//   a changed NIC puts its interface name into the live settings;
// - an account whose pending rows changed is marked in use and re-checked (all ten when the
//   pending protection switch changed);
// - a changed login field loses its error mark.
//
// The values of the account and login rows are not moved by the walks: the account records of
// the model read and write those rows themselves (model/AccountRows).
//
// Rows are reached by position: the tree is resolved once (resolveTreeRows) and never changes.
// A walk takes no lock; its callers keep walks from overlapping (SettingsWalkDriver). The
// enabled-state walk runs before every web request and allocates nothing.
class TreeWalks : private TreeRows {
public:
    // `rows` is a tree built by buildEncoderSettings, in creation order. Throws std::logic_error
    // when a row is not the one the declaration puts at its place (resolveTreeRows).
    TreeWalks(std::span<const std::unique_ptr<params::Param>> rows, EncoderSettings& settings, LiveFields& fields);
    TreeWalks(const TreeWalks&) = delete;
    TreeWalks& operator=(const TreeWalks&) = delete;

    // Parameters into the live settings and the instance's fields. Texts are copied only when
    // their row's text changed; a changed stream key is handed to the instance at once.
    WalkCursor storeParamsToSettings();
    // The live settings and fields into the parameters (after a settings file was applied).
    WalkCursor loadParamsFromSettings();
    // The shown states that follow other settings.
    WalkCursor refreshVisibility();
    // The enabled states (and the shown states that follow the same values).
    WalkCursor refreshEnabledStates();

    // The rows' count, for the cursor's end.
    std::int32_t rowCount() const noexcept { return rowCount_; }

private:
    enum class Mode { store, load, visibility, enabled };

    // Per walk: what the rules read of rows passed earlier in the same walk.
    struct WalkState {
        bool plusActive = false;
        bool pendingProtection = false;
        bool protectionChanged = false;
    };

    template <Mode M>
    WalkCursor walk();
    template <Mode M>
    void mainRow(const RowSpec& spec, params::Param& p, WalkState& w);
    template <Mode M>
    void destinations(WalkCursor& c);
    template <Mode M>
    void accountSettings(WalkCursor& c, WalkState& w);
    template <Mode M>
    void accountPage(WalkCursor& c, WalkState& w);

    void storeRow(const RowSpec& spec, params::Param& p);
    void loadRow(const RowSpec& spec, params::Param& p);
    bool enabledBy(Enabled rule, const WalkState& w) const;
    bool shownBy(Shown rule, const WalkState& w) const;
    void streamKeyStep(params::PString& row);
    bool accountChangesPending() const;

    EncoderSettings& settings;
    LiveFields& fields;
    std::int32_t rowCount_ = 0;
};

}  // namespace kestrava::settings

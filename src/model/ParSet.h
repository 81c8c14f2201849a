#pragma once

#include "model/SettingsFile.h"
#include "logging/StatusDisplay.h"
#include "params/Param.h"
#include "params/ParamTable.h"
#include "platform/MessageThrottle.h"
#include "platform/SteadyClock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava::settings {
class ChangePropagation;
class LiveFields;
class TreeWalks;
struct EncoderSettings;
}  // namespace kestrava::settings

namespace kestrava::model {

class Model;

// The settings store of an instance: owns every parameter in creation order (the order every
// walk over the settings replays), finds them by identifier, and reads and writes the settings
// file. The declaration appends the rows and then calls finishDeclaration(); from then on the
// set of parameters never changes, only their values.
//
// Loading and saving are serialised by the settings mutex. A save builds the whole text under
// it, with buffers of its own, before the file is touched.
class ParSet : public kestrava::params::ParamTable {
public:
    using Param = kestrava::params::Param;
    using SectionMap = kestrava::model::SectionMap;

    static constexpr int settingsLockWaitMs = 10'000;
    static constexpr int destinationCount = 100;
    // How often a save that keeps failing is reported again.
    static constexpr std::int64_t saveFailureReportPeriodNs = 600'000'000'000;

    // `clock` times the wait for the settings lock and the reports of failing saves.
    explicit ParSet(Model& model,
                    kestrava::model::SettingsFileSystem& fileSystem = kestrava::model::posixSettingsFileSystem(),
                    const kestrava::platform::SteadyClock& clock = kestrava::platform::realSteadyClock());
    ~ParSet() override;
    ParSet(const ParSet&) = delete;
    ParSet& operator=(const ParSet&) = delete;

    // ---- declaration
    // Appends a parameter (owned from now on) and registers its identifier unless the identifier
    // is taken or outside the table. Returns the parameter.
    template <class P>
    P& append(std::unique_ptr<P> p) {
        P& ref = *p;
        appendParam(std::unique_ptr<Param>(std::move(p)));
        return ref;
    }
    void appendParam(std::unique_ptr<Param> p);
    // Ends the declaration: the whole-file scope covers every row appended so far, and every
    // row's per-view visibility follows the initial rights words.
    void finishDeclaration();
    // Keeps an object the rows borrow (a choice list, the owner of button actions, a sample
    // history) until after the rows are gone, however the instance's other parts are torn down.
    void keepAlive(std::shared_ptr<void> object) { borrowed.push_back(std::move(object)); }

    // ---- lookup (ParamTable::findParam gives the parameter of an identifier)
    std::int32_t orderIndexById(kestrava::ParamId id) const;
    const std::vector<std::unique_ptr<Param>>& params() const { return params_; }
    std::size_t wholeFileCount() const { return wholeFileCount_; }

    // ---- settings file
    // The text of every persistent row of the whole-file scope.
    std::string buildIniText() const;
    // Writes the settings file; false when it failed (then reported, and the settings count as
    // changed again so that the autosave tries again). Clears the model's pending flag and
    // signals its autosave event first: this save covers every change made so far.
    bool saveSettingsFile(const std::string& path);
    // Reads the file (or its ".bak") and applies it; without a usable file the rows keep their
    // defaults. True when a file was applied.
    bool loadSettingsFile(const std::string& path);
    // Sets every loadable row of the whole-file scope from the map and runs the apply hooks;
    // false when an exception stopped it (reported by the crash guard "LoadSts").
    bool applySettingsMap(SectionMap& sections);

    // What runs after the rows were set from a file: the store walk with the controller's apply,
    // then (for the whole file) the steps that bring accounts, mirrored rows and logins in line.
    std::function<void()> applySettingsHook;
    std::function<void()> afterWholeFileLoadHook;
    // Where problems of the settings file go (the log and the status messages); standard error
    // until it is set.
    std::function<void(std::string_view)> reportProblem;

    // Set while a settings file is read and applied.
    std::atomic<bool> settingsLoadInProgress{false};

    // ---- walks over the settings tree
    // Sets up the walks over the first `treeRows` rows and the propagation of a change, which
    // ends in `applyToEngine` (the controller's apply). Once, after the declaration; those rows
    // must be the whole settings tree in creation order (std::logic_error otherwise). From then
    // on a settings load holds the walk lock while it applies a file, and ends with the load walk.
    void attachWalks(std::size_t treeRows, std::unique_ptr<kestrava::settings::LiveFields> fields,
                     kestrava::settings::EncoderSettings& settings, std::function<void()> applyToEngine);
    // Null until attachWalks.
    kestrava::settings::TreeWalks* walks() { return walks_.get(); }
    kestrava::settings::ChangePropagation* propagation() { return propagation_.get(); }

    // The page's message list (row 11086), where the status messages are shown; null when the
    // declaration has no such row.
    kestrava::logging::StatusDisplay* statusDisplay();
    Model& model;

private:
    void report(std::string_view text);
    // Keeps the key lines of the rows a load sets (and the file version) while a file is read.
    kestrava::model::KeyFilter declaredKeys() const;

    // Declared before the rows, so released after them.
    std::vector<std::shared_ptr<void>> borrowed;
    std::vector<std::unique_ptr<Param>> params_;
    std::vector<std::int32_t> orderIndex;
    std::size_t wholeFileCount_ = 0;
    mutable std::mutex settingsMutex;
    const kestrava::platform::SteadyClock& clock;
    kestrava::model::SettingsFile file;
    std::mutex saveOutcomeMutex;  // guards the two below
    kestrava::platform::MessageThrottle saveFailureThrottle{saveFailureReportPeriodNs};
    bool lastSaveFailed = false;
    // After the rows: the walks point into them.
    std::unique_ptr<kestrava::settings::LiveFields> liveFields;
    std::unique_ptr<kestrava::settings::TreeWalks> walks_;
    std::unique_ptr<kestrava::settings::ChangePropagation> propagation_;
};

}  // namespace kestrava::model

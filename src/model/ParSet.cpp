#include "model/ParSet.h"

#include "model/Model.h"
#include "params/PCorvixKoekError.h"
#include "params/ids/ParamId.h"
#include "platform/Clock.h"
#include "platform/CrashGuard.h"
#include "settings/ChangePropagation.h"
#include "settings/LiveFields.h"
#include "settings/TreeWalks.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <span>

namespace kestrava::model {

namespace CrashGuard = kestrava::platform::CrashGuard;

using kestrava::ParamId;
using kestrava::model::escapeSettingValue;
using kestrava::model::SettingsFile;
using kestrava::model::unescapeSettingValue;

namespace {

constexpr int textKind = 12;  // PString: the one kind whose value is escaped in the file
constexpr const char* encoderSection = "Corvix Kestrava Encoder";

// Waits up to `ms` of the clock for the lock by trying it every millisecond. A save or load
// holds it for a moment only, and plain try_lock (unlike a timed lock) is followed by the thread
// checker.
bool lockWithin(std::unique_lock<std::mutex>& lock, int ms, const kestrava::platform::SteadyClock& clock) {
    constexpr std::int64_t nsPerMs = 1'000'000;
    const std::int64_t deadline = clock.nowNs() + ms * nsPerMs;
    while (!lock.try_lock()) {
        if (clock.nowNs() >= deadline) return false;
        clock.sleepNs(nsPerMs);
    }
    return true;
}

// The rows a file may hold and the file gives values to: persistent value rows with a key.
// A row without a key name is neither saved nor loaded (it would collide with every other).
bool isFileRow(const kestrava::params::Param& p) {
    return p.isPersistentInView(-1) && p.valueCount() >= 1 && !p.keyName(0).empty();
}

// The rows a whole-file load sets.
bool isLoadedRow(const kestrava::params::Param& p) {
    return p.isPersistent() && p.isLoadableInView(true, -1) && p.valueCount() >= 1 && !p.keyName(0).empty();
}

}  // namespace

ParSet::ParSet(Model& model_, kestrava::model::SettingsFileSystem& fileSystem,
               const kestrava::platform::SteadyClock& clock_)
    : model(model_),
      orderIndex(static_cast<std::size_t>(kestrava::ID_IDCOUNT), -1),
      clock(clock_),
      file(fileSystem) {
    onUserChange = [this] { model.markChanged(); };
}

ParSet::~ParSet() {
    propagation_.reset();
    walks_.reset();
    for (auto& p : params_) p.reset();
}

void ParSet::appendParam(std::unique_ptr<Param> p) {
    if (!p) return;
    const ParamId id = p->id();
    if (kestrava::isParamIdIndex(id) && findParam(id) == nullptr) {
        registerParam(*p);
        orderIndex[static_cast<std::size_t>(id)] = static_cast<std::int32_t>(params_.size());
    }
    params_.push_back(std::move(p));
}

void ParSet::finishDeclaration() {
    wholeFileCount_ = params_.size();
    for (auto& p : params_) p->updateViewFlags();
}

void ParSet::attachWalks(std::size_t treeRows, std::unique_ptr<kestrava::settings::LiveFields> fields,
                         kestrava::settings::EncoderSettings& settings, std::function<void()> applyToEngine) {
    auto walks = std::make_unique<kestrava::settings::TreeWalks>(
        std::span<const std::unique_ptr<Param>>(params_).first(std::min(treeRows, params_.size())), settings,
        *fields);
    propagation_ = std::make_unique<kestrava::settings::ChangePropagation>(*walks, std::move(applyToEngine));
    walks_ = std::move(walks);
    liveFields = std::move(fields);
}

std::int32_t ParSet::orderIndexById(ParamId id) const {
    return kestrava::isParamIdIndex(id) ? orderIndex[static_cast<std::size_t>(id)] : -1;
}

kestrava::logging::StatusDisplay* ParSet::statusDisplay() {
    return dynamic_cast<kestrava::params::PCorvixKoekError*>(findParam(kestrava::ID_CORVIX_KOEK_ERRORS));
}

void ParSet::report(std::string_view text) {
    if (reportProblem) {
        reportProblem(text);
    } else {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }
}

std::string ParSet::buildIniText() const {
    SectionMap sections;
    for (std::size_t i = 0; i < wholeFileCount_; ++i) {
        const Param& p = *params_[i];
        if (!isFileRow(p)) continue;
        std::string value = p.saveText(0);
        if (p.kind() == textKind) escapeSettingValue(value);
        // A later row with the same section and key wins.
        sections[p.sectionName()][p.keyName(0)] = std::move(value);
    }
    std::string text;
    kestrava::model::writeIniSections(text, sections);
    return text;
}

bool ParSet::saveSettingsFile(const std::string& path) {
    model.autosaveEvent.set();
    model.settingsChanged = false;

    std::unique_lock lock(settingsMutex, std::defer_lock);
    SettingsFile::SaveResult result;
    if (!lockWithin(lock, settingsLockWaitMs, clock)) {
        // Never two writers on the ".NEW" file: this save gives way and is tried again.
        result.ok = false;
        result.problem = "Saving the settings: the settings stayed locked for 10 s";
    } else {
        result = file.save(path, buildIniText());
    }
    // A save that gave way does this without the settings lock, while the holder may do it too.
    std::lock_guard outcome(saveOutcomeMutex);
    if (result.ok) {
        if (lastSaveFailed && result.written) report("The settings file \"" + path + "\" was saved again");
        lastSaveFailed = lastSaveFailed && !result.written;
        saveFailureThrottle.reset();
        return true;
    }
    model.settingsChanged = true;  // the next autosave period tries again
    lastSaveFailed = true;
    std::uint32_t heldBack = 0;
    if (saveFailureThrottle.shouldReport(clock.nowNs(), heldBack)) {
        report(heldBack == 0 ? result.problem
                             : result.problem + " (" + std::to_string(heldBack) + " more failed saves since the last report)");
    }
    return false;
}

bool ParSet::loadSettingsFile(const std::string& path) {
    std::unique_lock lock(settingsMutex, std::defer_lock);
    // The only other holder is a save. Loading anyway is better than starting from defaults,
    // which the next save would write over the user's file.
    if (!lockWithin(lock, settingsLockWaitMs, clock)) {
        report("Loading the settings: the settings stayed locked for 10 s; loading without the lock");
    }
    settingsLoadInProgress = true;
    SectionMap sections;
    const SettingsFile::LoadResult result = file.load(path, sections, declaredKeys());
    if (!result.problem.empty()) report(result.problem);
    bool applied = false;
    if (result.loaded) applied = applySettingsMap(sections);
    settingsLoadInProgress = false;
    return applied;
}

kestrava::model::KeyFilter ParSet::declaredKeys() const {
    // Only the keys a load can apply are kept; the file version decides how text values read.
    auto keys = std::make_shared<std::map<std::string, std::set<std::string, std::less<>>, std::less<>>>();
    for (std::size_t i = 0; i < wholeFileCount_; ++i) {
        if (isLoadedRow(*params_[i])) (*keys)[params_[i]->sectionName()].insert(params_[i]->keyName(0));
    }
    return [keys](std::string_view section, std::string_view key) {
        using kestrava::model::KeyUse;
        if (const auto s = keys->find(section); s != keys->end() && s->second.contains(key)) return KeyUse::setting;
        return section == kestrava::model::versionSection && key == kestrava::model::versionKey ? KeyUse::keep
                                                                                                : KeyUse::drop;
    };
}

bool ParSet::applySettingsMap(SectionMap& sections) {
    // No walk runs while the rows are set and applied: a client's change waits for the load, and
    // the walks the load runs itself (on this thread) go ahead.
    std::optional<kestrava::settings::ChangePropagation::LoadScope> scope;
    if (propagation_) scope.emplace(*propagation_);
    return CrashGuard::run(CrashGuard::Task::loadSettings, [&] {
        // A destination whose interface is stored empty means the automatic choice; an absent key
        // leaves the row as it is.
        if (auto s = sections.find(encoderSection); s != sections.end()) {
            for (int i = 0; i < destinationCount; ++i) {
                auto k = s->second.find("Corvix Kestrava Interface " + std::to_string(i));
                if (k != s->second.end() && k->second.empty()) k->second = "Automatic";
            }
        }
        const bool unescape = kestrava::model::unescapesTextValues(kestrava::model::settingsFileVersion(sections));
        for (std::size_t i = 0; i < wholeFileCount_; ++i) {
            Param& p = *params_[i];
            if (!isLoadedRow(p)) continue;
            const std::string* stored = nullptr;
            if (const auto s = sections.find(p.sectionName()); s != sections.end()) {
                if (const auto k = s->second.find(p.keyName(0)); k != s->second.end()) stored = &k->second;
            }
            std::string text;
            if (stored != nullptr) {
                text = *stored;
                if (p.kind() == textKind && unescape) unescapeSettingValue(text);
            } else {
                // Not in the file: set again from its own text, which also makes it the saved value.
                text = p.saveText(0);
            }
            p.setFromSaveText(0, text);
        }
        if (applySettingsHook) applySettingsHook();
        if (afterWholeFileLoadHook) afterWholeFileLoadHook();
        // The rows whose values live in the instance's fields show them again.
        if (walks_) walks_->loadParamsFromSettings();
    });
}

}  // namespace kestrava::model

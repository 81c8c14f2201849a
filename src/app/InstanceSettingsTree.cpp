/*
 * Declares an instance's full settings tree into its parameter set. It builds the choice lists,
 * account records and stream-key rows, hands the set ownership of each, and gathers their values
 * with the live settings and web fields into one source record. It then appends the generated rows
 * and level meters, ends the declaration and attaches the settings walks. The accounts and stream
 * key get callbacks that mark settings pending and refresh the rows when rights change.
 */
#include "app/InstanceSettingsTree.h"

#include "app/KestravaParameters.h"
#include "app/LevelMeters.h"
#include "app/SettingsWalks.h"
#include "app/InstanceContext.h"
#include "model/InstanceAccounts.h"
#include "model/Model.h"
#include "model/ParSet.h"
#include "model/StreamKeyRows.h"
#include "platform/ProgramVersion.h"
#include "settings/ChangePropagation.h"
#include "settings/ChoiceLists.h"
#include "settings/DestinationRows.h"
#include "settings/EncoderSettingsTree.h"
#include "settings/TreeRows.h"
#include "settings/TreeSources.h"

#include <memory>

using kestrava::app::KestravaParameters;

using kestrava::model::Model;
using kestrava::model::ParSet;

namespace ProgramVersion = kestrava::platform::ProgramVersion;

namespace kestrava::app {

void declareInstanceSettings(ParSet& set, KestravaParameters& common,
                             const std::vector<audio::soundcard::SoundcardEntry>& soundcards) {
    Model& model = set.model;
    // Shared by the account and stream-key rows: marks the model's settings as changed and wakes
    // the autosave.
    const auto settingsPending = [&model] {
        model.settingsChanged = true;
        model.autosaveEvent.set();
    };

    // Each choice list goes into the set's keep-alive store, since the rows reach it only through
    // raw pointers in sources.
    auto cards = std::make_shared<settings::SoundcardChoices>();
    settings::fillSoundcardList(*cards, soundcards);
    set.keepAlive(cards);
    auto interfaces = std::make_shared<settings::InterfaceChoices>();
    settings::fillInterfaceList(*interfaces, common);
    set.keepAlive(interfaces);
    auto gpsDevices = std::make_shared<settings::GpsDeviceChoices>();
    settings::fillGpsDeviceList(*gpsDevices, settings::serialDevicePaths(common.serialDeviceFolder));
    set.keepAlive(gpsDevices);

    auto accounts = std::make_shared<model::InstanceAccounts>(set, &common.config->log.logger);
    set.keepAlive(accounts);
    // Runs when login rights change: every row recomputes its view flags, then the enabled states
    // are refreshed once.
    accounts->rows.rowsFollowRights = [&set] {
        for (const auto& p : set.params()) p->updateViewFlags();
        // A login changes which buttons and fields the view may use, not only what it sees.
        if (auto* propagation = set.propagation()) propagation->refreshEnabledStatesOnce();
    };
    accounts->rows.onSettingsPending = settingsPending;
    // The hook holds a raw pointer; the accounts it points at are kept alive by the same set.
    set.afterWholeFileLoadHook = [raw = accounts.get()] { raw->afterWholeFileLoad(); };
    // A non-owning pointer; the set owns the records.
    common.accounts = accounts.get();

    auto streamKey = std::make_shared<model::StreamKeyRows>(set, *common.encoderSettings, common.config->log,
                                                            common.config->engine);
    set.keepAlive(streamKey);
    // Through the store walk when it is attached, so the engine gets the rows as they stand.
    streamKey->applySettings = [&set, instance = common.encoderInstance.get()] {
        if (auto* propagation = set.propagation()) {
            propagation->applySettings();
        } else {
            instance->applySettings();
        }
    };
    streamKey->onSettingsPending = settingsPending;

    // The web values are copied in now, as the values the rows are declared with.
    settings::TreeSources sources;
    sources.settings = common.encoderSettings.get();
    sources.programVersion = ProgramVersion::versionText();
    sources.webEnabled = common.webEnabled;
    sources.webPort = common.webPort.load();
    sources.webWhiteList = common.webWhiteList;
    sources.webLowBandwidth = common.lowBandwidthMode;
    sources.soundcards = cards.get();
    sources.interfaces = interfaces.get();
    sources.gpsDevices = gpsDevices.get();
    accounts->fillSources(sources);
    streamKey->fillSources(sources);
    sources.destinationRows = settings::destinationRowActions(set);
    if (common.encoderInstance) {
        // sources only borrows the samples, so the shared histories are moved into the set to keep
        // them alive.
        auto raw = common.encoderInstance->sharedRawHistory();
        auto input = common.encoderInstance->sharedHistory();
        if (raw) sources.rawInputHistory = raw->samples();
        if (input) sources.inputHistory = input->samples();
        set.keepAlive(std::move(raw));
        set.keepAlive(std::move(input));
    }

    for (auto& row : settings::buildEncoderSettings(set, sources)) set.appendParam(std::move(row));
    // Counted before the level meters are added, so treeRows marks where the generated rows end.
    const std::size_t treeRows = set.params().size();
    // The account rows are bound once the generated rows are appended and before the declaration
    // closes.
    accounts->rows.bind(settings::resolveTreeRows(set.params()));
    if (common.encoderInstance) declareLevelMeters(set, common.encoderInstance->sharedInputLevels());
    set.finishDeclaration();
    // The walks are attached only after finishDeclaration, with the same sources the rows were
    // built from.
    attachSettingsWalks(set, common, sources, treeRows);
}

}  // namespace kestrava::app

/*
 * Connects a parameter set's settings walks to an instance. attachWalks gets the live fields and
 * an apply step that calls the encoder instance's applySettings. The loader's hook goes through
 * the set's change propagation. applyRows uses that propagation when it exists, and otherwise
 * calls the instance's apply directly.
 */
#include "app/SettingsWalks.h"

#include "app/InstanceLiveFields.h"
#include "app/KestravaParameters.h"
#include "model/ParSet.h"
#include "settings/ChangePropagation.h"

#include <memory>

using kestrava::app::KestravaParameters;

using kestrava::model::ParSet;

namespace kestrava::app {

void attachSettingsWalks(ParSet& set, KestravaParameters& common, const settings::TreeSources& sources,
                         std::size_t treeRows) {
    set.attachWalks(treeRows, std::make_unique<InstanceLiveFields>(common, sources), *common.encoderSettings,
                    [&common] {
                        // The apply is skipped while no encoder instance exists.
                        if (common.encoderInstance) common.encoderInstance->applySettings();
                    });
    // The hook captures the set by reference, so the loader's apply takes the same propagation
    // path as a client's change.
    set.applySettingsHook = [&set] { set.propagation()->applySettings(); };
}

void applyRows(ParSet& set, KestravaParameters& common) {
    if (settings::ChangePropagation* p = set.propagation()) {
        p->applySettings();
        // One enabled-state walk follows the apply.
        p->refreshEnabledStatesOnce();
    } else if (common.encoderInstance) {
        common.encoderInstance->applySettings();
    }
}

}  // namespace kestrava::app

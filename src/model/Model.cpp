/*
 * Runs an instance's autosave thread and its shutdown. markChanged sets the flags and wakes the
 * thread, which asks AutosaveSchedule when to save and then has the ParSet write the settings
 * file.
 */
#include "model/Model.h"

#include "model/AutosaveSchedule.h"
#include "model/CommonBase.h"
#include "platform/CrashGuard.h"
#include "model/InstanceTable.h"
#include "model/ParSet.h"
#include "platform/Clock.h"
#include "platform/ThreadSetup.h"

#include <chrono>

namespace kestrava::model {

namespace CrashGuard = kestrava::platform::CrashGuard;

Model::Model() { reset(); }

Model::~Model() {
    if (running) stop();
}

void Model::reset() {
    parametersChanged = false;
    modelCommon = nullptr;
    parSet = nullptr;
    running = false;
}

void Model::startAutosave() {
    // While a thread is joinable, a second call starts none.
    if (autosaveThread.joinable()) return;
    autosaveStop = false;
    kestrava::platform::ThreadOptions options;
    options.name = "autosave";
    options.priority = -2;
    autosaveThread = kestrava::platform::startThread(std::move(options), [this] {
        CrashGuard::run(CrashGuard::Task::modelAutoSave, [this] { autosaveLoop(); });
        autosaveStop = false;
    });
}

void Model::autosaveLoop() {
    kestrava::model::AutosaveSchedule schedule;
    const auto nowMs = [] { return kestrava::platform::steadyNowNs() / 1'000'000; };
    while (!autosaveStop) {
        const bool signalled = autosaveEvent.waitFor(std::chrono::milliseconds(schedule.nextWaitMs(nowMs())));
        if (autosaveStop) break;
        if (!schedule.afterWait(signalled, settingsChanged, nowMs())) continue;
        // Cleared before the save, so a change made during the save sets it again and is saved
        // later.
        settingsChanged = false;
        // Changes made before the first load are not saved: the file would lose what it holds.
        if (modelCommon != nullptr && modelCommon->settingsLoaded && parSet != nullptr) {
            parSet->saveSettingsFile(modelCommon->instancePaths->settingsPath);
        }
    }
}

void Model::markChanged() {
    parametersChanged = true;
    settingsChanged = true;
    autosaveEvent.set();
}

void Model::stop() {
    // From here on, lockInstanceModel gives no model for this index. Unregistering first waits for
    // any current holder of the table lock, up to the time-out.
    instanceTable().unregisterModel(index);
    autosaveStop = true;
    autosaveEvent.set();
    // Joined before the deletes below, so the loop cannot reach a deleted ParSet or ModelCommon.
    if (autosaveThread.joinable()) autosaveThread.join();
    running = false;
    delete modelCommon;
    modelCommon = nullptr;
    delete parSet;
    parSet = nullptr;
    reset();
}

}  // namespace kestrava::model

/*
 * Adapts one encoder instance to the web pages' access interface. Parameter lookups go through the
 * Model's parameter set and give nothing while it is absent, and account calls reach the accounts
 * through the model's common part. Redraw preparation refreshes the GPS status rows, level meters
 * and enabled states, then captures history views, all inside a crash guard. Client changes reach
 * the set's change propagation only once start-up has wired it.
 */
#include "app/EncoderWebInstance.h"

#include "app/LevelMeters.h"
#include "app/ModelCommon.h"
#include "app/InstanceContext.h"
#include "model/InstanceAccounts.h"
#include "model/Model.h"
#include "model/ParSet.h"
#include "platform/CrashGuard.h"
#include "settings/ChangePropagation.h"
#include "web/content/GpsStatusTexts.h"

#include <cstdio>
#include <thread>

using kestrava::model::CommonBase;

namespace kestrava::app {

using kestrava::model::Model;

namespace CrashGuard = kestrava::platform::CrashGuard;

EncoderWebInstance::EncoderWebInstance(std::shared_ptr<SampleHistoryControl> rawHistory_,
                                       std::shared_ptr<SampleHistoryControl> history_)
    : rawHistory(std::move(rawHistory_)), history(std::move(history_)) {}

void EncoderWebInstance::waitForInput(int view, std::chrono::milliseconds timeout) {
    if (history) history->waitForInput(view, timeout);
}

// With no input history there is nothing to wait for, so input counts as taken; otherwise the
// history decides.
bool EncoderWebInstance::takeInput(int view) { return !history || history->takeInput(view); }

void EncoderWebInstance::pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

void EncoderWebInstance::diagnostic(std::string_view line) {
    // The precision %.*s prints exactly line.size() characters, since a string_view need not end
    // in a null.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

void EncoderWebInstance::forEachParam(Model& model, const std::function<void(kestrava::params::Param&)>& visit) {
    if (model.parSet == nullptr) return;
    for (const auto& p : model.parSet->params()) visit(*p);
}

kestrava::params::Param* EncoderWebInstance::findParam(Model& model, std::int32_t id) {
    return model.parSet != nullptr ? model.parSet->findParam(static_cast<kestrava::ParamId>(id)) : nullptr;
}

void EncoderWebInstance::noteClientAddress(Model& model, int view, std::string_view address) {
    CommonBase* common = model.modelCommon;
    if (common != nullptr && common->accounts) common->accounts->setClientAddress(view, address);
}

void EncoderWebInstance::prepareForRedraw(Model& model, int view) {
    // The steps run in this order under the prepareParSet crash guard, and each is skipped when
    // its object is missing.
    CrashGuard::run(CrashGuard::Task::prepareParSet, [&] {
        auto* common = static_cast<ModelCommon*>(model.modelCommon);
        if (common != nullptr && common->config) {
            const auto texts = kestrava::web::content::GpsStatusTexts::from(common->config->log.gpsStatus());
            kestrava::web::content::refreshGpsStatusRows(texts, [&](std::int32_t id) { return findParam(model, id); });
        }
        if (model.parSet != nullptr) {
            kestrava::app::refreshLevelMeters(*model.parSet, view);
            // After the status rows: the enabled states follow the "NMEA data" light.
            if (auto* propagation = model.parSet->propagation()) propagation->refreshEnabledStatesOnce();
        }
        // Each history captures the client's view pair on its own; either may be absent.
        if (history) history->captureViewPair(view);
        if (rawHistory) rawHistory->captureViewPair(view);
    });
}

void EncoderWebInstance::processClientChanges(Model& model) {
    // Before start-up completed or after the stop the change stays pending.
    if (model.modelCommon == nullptr || model.parSet == nullptr || !model.parametersChanged) return;
    auto* propagation = model.parSet->propagation();
    if (propagation == nullptr) return;
    CrashGuard::run(CrashGuard::Task::parsetUpdate, [&] {
        // The flag is cleared before processing, so a change flagged while processParamChanges
        // runs stays set for the next call.
        model.parametersChanged = false;
        propagation->processParamChanges();
    });
}

void EncoderWebInstance::logOut(Model& model, int view) {
    CommonBase* common = model.modelCommon;
    if (common != nullptr && common->accounts) common->accounts->logOut(view);
}

}  // namespace kestrava::app

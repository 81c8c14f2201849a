#include "app/LevelMeters.h"

#include "model/ParSet.h"
#include "params/PMeter.h"
#include "settings/LevelMeterRows.h"

using kestrava::model::ParSet;

namespace kestrava::app {

void declareLevelMeters(ParSet& set, std::shared_ptr<params::InputLevels> levels) {
    if (!levels) return;
    for (auto& meter : settings::buildLevelMeters(set, *levels)) set.appendParam(std::move(meter));
    set.keepAlive(std::move(levels));
}

void refreshLevelMeters(ParSet& set, int view) {
    for (const settings::LevelMeterRow& row : settings::levelMeterRows()) {
        if (auto* meter = dynamic_cast<params::PMeter*>(set.findParam(row.id))) meter->refresh(view, 0.0f);
    }
}

}  // namespace kestrava::app

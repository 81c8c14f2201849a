#include "app/LevelMeters.h"

#include "model/ParSet.h"
#include "params/PMeter.h"
#include "params/PSubLevel.h"
#include "settings/LevelMeterRows.h"

using kestrava::model::ParSet;

namespace kestrava::app {

void declareLevelMeters(ParSet& set, std::shared_ptr<params::InputLevels> levels) {
    if (!levels) return;
    // The heading of the meters' block in the pages' meter bar; seen by whoever sees the meters.
    constexpr std::uint32_t meterViews = 4;
    set.appendParam(std::make_unique<params::PHr>(set, meterViews, ID_OPEN_IO_OUT_SC, "Input levels"));
    for (auto& meter : settings::buildLevelMeters(set, *levels)) set.appendParam(std::move(meter));
    set.keepAlive(std::move(levels));
}

void refreshLevelMeters(ParSet& set, int view) {
    for (const settings::LevelMeterRow& row : settings::levelMeterRows()) {
        if (auto* meter = dynamic_cast<params::PMeter*>(set.findParam(row.id))) meter->refresh(view, 0.0f);
    }
}

}  // namespace kestrava::app

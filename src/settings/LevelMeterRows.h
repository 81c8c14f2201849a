#pragma once

#include "params/InputLevels.h"
#include "params/Param.h"
#include "params/ids/ParamId.h"

#include <memory>
#include <span>
#include <vector>

namespace kestrava::settings {

// The level meters of the running encoder: read-only page elements without a stored value that
// show the input's levels (params::InputLevels) on a 0 to 100 % scale. They are declared after
// the settings tree and are no part of it: nothing of them goes into the settings file.
struct LevelMeterRow {
    enum class Level { peak, rms, pilot };
    ParamId id;
    const char* title;
    Level level;
};

std::span<const LevelMeterRow> levelMeterRows();

// One meter per row of levelMeterRows(), in that order, each reading its level from `levels`
// (which must outlive the meters).
std::vector<std::unique_ptr<params::Param>> buildLevelMeters(params::ParamOwner& owner, params::InputLevels& levels);

}  // namespace kestrava::settings

/*
 * Builds one PMeter for each entry of a fixed three-row table (input peak, input RMS, pilot). Each
 * meter is bound to the matching history of an InputLevels and given the same 0 to 100 scale
 * options.
 */
#include "settings/LevelMeterRows.h"

#include "params/PMeter.h"

#include <array>

namespace kestrava::settings {

namespace {

constexpr std::array rows{
    LevelMeterRow{OUTPUT_LEVEL_INPUT, "Input peak", LevelMeterRow::Level::peak},
    LevelMeterRow{OUTPUT_LEVEL_INPUT2, "Input RMS", LevelMeterRow::Level::rms},
    LevelMeterRow{OUTPUT_LEVEL_INPUT3, "Pilot", LevelMeterRow::Level::pilot},
};

params::LevelHistory& historyOf(params::InputLevels& levels, LevelMeterRow::Level level) {
    switch (level) {
        case LevelMeterRow::Level::peak: return levels.peak();
        case LevelMeterRow::Level::rms: return levels.rms();
        // Pilot falls through to the return after the switch, and so does any value outside the
        // three enumerators, so every Level yields a history.
        case LevelMeterRow::Level::pilot: break;
    }
    return levels.pilot();
}

}  // namespace

// The span points into the namespace-scope array, so it stays valid for the whole program and
// lists the rows in the array's order.
std::span<const LevelMeterRow> levelMeterRows() { return rows; }

std::vector<std::unique_ptr<params::Param>> buildLevelMeters(params::ParamOwner& owner, params::InputLevels& levels) {
    constexpr int percentScale = 2;
    std::vector<std::unique_ptr<params::Param>> out;
    for (const LevelMeterRow& row : rows) {
        params::PMeter::Options o;
        o.scaleType = percentScale;
        o.color = 0;
        o.scale.range = 100;
        o.scale.primaryStep = 10;
        o.scale.secondaryStep = 5;
        out.push_back(std::make_unique<params::PMeter>(owner, 4, row.id, row.title, &historyOf(levels, row.level), o));
    }
    return out;
}

}  // namespace kestrava::settings

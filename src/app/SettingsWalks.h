#pragma once

#include <cstddef>

namespace kestrava::app { class KestravaParameters; }
namespace kestrava::model { class ParSet; }

namespace kestrava::settings {
struct TreeSources;
}

namespace kestrava::app {

// Ties the walks of the instance's settings tree (the first `treeRows` rows of `set`, declared
// from `sources`) to the instance: the live fields they move values into, the controller's apply
// at the end of a change, and the settings loader's apply hook (the store walk, then the apply).
void attachSettingsWalks(kestrava::model::ParSet& set, kestrava::app::KestravaParameters& common, const settings::TreeSources& sources,
                         std::size_t treeRows);

// What follows rows set outside a client's request (the settings file at start-up, the web
// options): the store walk, the controller's apply, then one enabled-state walk.
void applyRows(kestrava::model::ParSet& set, kestrava::app::KestravaParameters& common);

}  // namespace kestrava::app

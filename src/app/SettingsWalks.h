#pragma once

class KestravaParameters;
class ParSet;

namespace kestrava::settings {
struct TreeSources;
}

namespace kestrava::app {

// Ties the walks of the instance's settings tree (declared into `set` from `sources`, and
// finished) to the instance: the live fields they move values into, the controller's apply at
// the end of a change, and the settings loader's apply hook (the store walk, then the apply).
void attachSettingsWalks(ParSet& set, KestravaParameters& common, const settings::TreeSources& sources);

// What follows rows set outside a client's request (the settings file at start-up, the web
// options): the store walk, the controller's apply, then one enabled-state walk.
void applyRows(ParSet& set, KestravaParameters& common);

}  // namespace kestrava::app

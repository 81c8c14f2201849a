#pragma once

#include "params/InputLevels.h"

#include <memory>

namespace kestrava::model { class ParSet; }

namespace kestrava::app {

// The running encoder's level meters under their heading "Input levels": declared into the
// parameter set after the settings tree (before the declaration ends), reading `levels`, which
// the set keeps alive.
void declareLevelMeters(kestrava::model::ParSet& set, std::shared_ptr<params::InputLevels> levels);

// Before a client's view is drawn: each meter takes the levels measured since that view's last
// poll, so every client sees the extremes it would otherwise have missed.
void refreshLevelMeters(kestrava::model::ParSet& set, int view);

}  // namespace kestrava::app

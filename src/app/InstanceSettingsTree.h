#pragma once

#include "audio/soundcard/SoundcardEntry.h"

#include <vector>

namespace kestrava::app { class KestravaParameters; }
namespace kestrava::model { class ParSet; }

namespace kestrava::app {

// Declares the instance's whole settings tree into its parameter set, in creation order, and
// ends the declaration. The defaults come from the instance (its live settings, web fields and
// network interfaces) and from `soundcards`; the accounts, logins and stream key are tied to
// their rows (`common.accounts` is set). Everything the rows borrow (choice lists, button
// actions, sample histories) is kept alive by the parameter set, which the model deletes after
// the instance.
void declareInstanceSettings(kestrava::model::ParSet& set, kestrava::app::KestravaParameters& common,
                             const std::vector<audio::soundcard::SoundcardEntry>& soundcards);

}  // namespace kestrava::app

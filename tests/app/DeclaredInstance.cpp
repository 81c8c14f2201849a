/*
 * Builds and takes down one test instance: the constructor enters the scratch home and gives the
 * model its ModelCommon, declare adds a ParSet with the settings tree, and the destructor deletes
 * ModelCommon before ParSet, then resets the model.
 */
#include "DeclaredInstance.h"

#include "app/InstanceSettingsTree.h"

#include <utility>

namespace kestrava::test {

DeclaredInstance::DeclaredInstance(kestrava::app::EngineParts parts) {
    home.enter();
    common = new kestrava::app::ModelCommon(&model, "kestrava-encoder", std::move(parts));
    model.modelCommon = common;
}

void DeclaredInstance::declare(const std::vector<kestrava::audio::soundcard::SoundcardEntry>& soundcards) {
    set = new kestrava::model::ParSet(model);
    model.parSet = set;
    kestrava::app::declareInstanceSettings(*set, *common, soundcards);
}

DeclaredInstance::~DeclaredInstance() {
    delete model.modelCommon;  // the controller thread stops before the rows go
    delete model.parSet;
    model.reset();
}

}  // namespace kestrava::test

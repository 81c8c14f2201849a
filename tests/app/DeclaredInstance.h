#pragma once

#include "app/EngineParts.h"
#include "app/ModelCommon.h"
#include "audio/soundcard/SoundcardEntry.h"
#include "model/Model.h"
#include "model/ParSet.h"
#include "params/Param.h"
#include "support/ScratchHome.h"

#include <stdexcept>
#include <vector>

namespace kestrava::test {

// One instance as the program builds it, in a scratch home: the model with its working objects on
// the given engine parts, then (declare) its parameter set with the whole settings tree declared.
// Taken down as the program does: the working objects with their threads before the rows.
class DeclaredInstance {
public:
    explicit DeclaredInstance(kestrava::app::EngineParts parts);
    ~DeclaredInstance();
    DeclaredInstance(const DeclaredInstance&) = delete;
    DeclaredInstance& operator=(const DeclaredInstance&) = delete;

    // The settings tree over the instance's live settings as they stand now.
    void declare(const std::vector<kestrava::audio::soundcard::SoundcardEntry>& soundcards = {});

    // Row n of the list that starts at `first`, of the type the test expects.
    template <typename P>
    P& row(kestrava::ParamId first, int n = 0) {
        auto* p = dynamic_cast<P*>(set->findParam(static_cast<kestrava::ParamId>(first + n)));
        if (p == nullptr) throw std::runtime_error("no such row");
        return *p;
    }

    ScratchHome home;
    kestrava::model::Model model;
    kestrava::app::ModelCommon* common = nullptr;  // owned by the model
    kestrava::model::ParSet* set = nullptr;        // owned by the model
};

}  // namespace kestrava::test

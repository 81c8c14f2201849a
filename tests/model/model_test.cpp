/*
 * Checks that stopping a Model removes it from the global instance table and frees the ParSet it
 * owns, even when no ModelCommon is attached.
 */
#include "model/InstanceTable.h"
#include "model/Model.h"
#include "model/ParSet.h"

#include <gtest/gtest.h>

#include <string>

using kestrava::model::Model;
using kestrava::model::ParSet;
using kestrava::model::instanceTable;

namespace {

TEST(Model, StopLeavesTheInstanceTableAndDestroysWhatItOwns) {
    Model model;
    model.parSet = new ParSet(model);
    model.running = true;
    model.startAutosave();
    // The lookup at 0 below finds this model, so a default Model's index is 0.
    instanceTable().registerModel(model.index, &model);

    // A successful lookup leaves the table locked until unlock, which is called before stop takes
    // the model out.
    Model* found = instanceTable().lockInstanceModel(0);
    ASSERT_EQ(found, &model);
    instanceTable().unlock();

    model.stop();  // without a ModelCommon: the ParSet still goes
    EXPECT_EQ(model.parSet, nullptr);
    EXPECT_FALSE(model.running);
    EXPECT_EQ(instanceTable().lockInstanceModel(0), nullptr);
    EXPECT_EQ(instanceTable().lockInstanceModel(1), nullptr);  // outside the table
}

}  // namespace

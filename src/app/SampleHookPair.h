#pragma once

#include "audio/SampleHook.h"

#include <memory>

namespace kestrava::app {

// One tap that hands every block to two listeners, in order (either may be missing).
class SampleHookPair : public audio::SampleHook {
public:
    SampleHookPair(std::shared_ptr<audio::SampleHook> first_, std::shared_ptr<audio::SampleHook> second_)
        : first(std::move(first_)), second(std::move(second_)) {}

    void push(const float* block, std::int32_t count) override {
        if (first) first->push(block, count);
        if (second) second->push(block, count);
    }

private:
    const std::shared_ptr<audio::SampleHook> first, second;
};

}  // namespace kestrava::app

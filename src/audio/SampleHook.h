#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace kestrava::audio {

// A tap through which an input stage hands a copy of each sample block to a listener. The block
// is only read. Pushes run on the audio callback thread: a hook must not allocate or block.
class SampleHook {
public:
    virtual ~SampleHook() = default;
    virtual void push(const float* block, std::int32_t count) = 0;
};

// The sample-hook slots of an instance. Slot 0: raw sound-card blocks; slot 1: after the input
// stage; the rest stay empty. Slots are emptied from the last to the first.
struct SampleHooks {
    static constexpr int count = 6;
    std::array<std::shared_ptr<SampleHook>, count> slots;

    SampleHooks() = default;
    SampleHooks(const SampleHooks&) = delete;
    SampleHooks& operator=(const SampleHooks&) = delete;
    ~SampleHooks() {
        for (int i = count - 1; i >= 0; --i) slots[i].reset();
    }
    std::shared_ptr<SampleHook>& operator[](int slot) { return slots[slot]; }
    const std::shared_ptr<SampleHook>& operator[](int slot) const { return slots[slot]; }
};

// What a pusher does with a hook slot: skips an empty slot, and holds a
// reference to the hook for the duration of the push.
inline void pushToHook(const std::shared_ptr<SampleHook>& slot, const float* block, std::int32_t count) {
    if (std::shared_ptr<SampleHook> hook = slot) hook->push(block, count);
}

}  // namespace kestrava::audio

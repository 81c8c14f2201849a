/*
 * Creates the raw history, without reader events, and the input history, with them, and puts a
 * hook on each in its fixed slot. captureView passes a view capture to both histories and skips
 * one that is missing.
 */
#include "audio/InputHistories.h"

#include "audio/InterfaceSampleHook.h"
#include "platform/AlignedNew.h"

namespace kestrava::audio {

InputHistories InputHistories::install(SampleHooks& hooks) {
    InputHistories histories;
    // The flag is withReaderEvents: false for the raw history, true for the input one.
    histories.rawInputHistory = kestrava::platform::makeAligned<OldSamples>(false);
    histories.inputHistory = kestrava::platform::makeAligned<OldSamples>(true);
    if (histories.rawInputHistory) {
        // The hook shares ownership of the history, so the history lives as long as the slot holds
        // the hook.
        hooks[rawInputSlot] = std::make_shared<InterfaceSampleHook>(histories.rawInputHistory);
    }
    if (histories.inputHistory) {
        hooks[inputSlot] = std::make_shared<InterfaceSampleHook>(histories.inputHistory);
    }
    return histories;
}

void InputHistories::captureView(int view) const {
    if (inputHistory) inputHistory->captureView(view);
    if (rawInputHistory) rawInputHistory->captureView(view);
}

}  // namespace kestrava::audio

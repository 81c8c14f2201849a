/*
 * Process-wide error state, crash flag and text; record() writes the text first, then the state.
 */
#include "platform/ErrorState.h"

#include <algorithm>
#include <cstring>

namespace kestrava::platform::ErrorState {

std::atomic<std::int32_t> errorState{Normal};
std::atomic<bool> crashFlag{false};
char errorText[textSize] = {};

void reset() {
    errorState = Normal;
    crashFlag = false;
    std::memset(errorText, 0, sizeof errorText);
}

void markCrashed() {
    errorState = Crashed;
    crashFlag = true;
}

void record(std::int32_t state, std::string_view text) {
    // E.g. a 2000-character text keeps its first 1023 characters and byte 1023 becomes the NUL.
    const std::size_t n = std::min(text.size(), textSize - 1);
    std::memcpy(errorText, text.data(), n);
    std::memset(errorText + n, 0, textSize - n);
    // State 3 also raises the crash flag.
    if (state == Crashed) {
        markCrashed();
    } else {
        errorState = state;
    }
}

}  // namespace kestrava::platform::ErrorState

/*
 * Collects meter tags for the error state and turns meter readings into guarded values, level
 * words and log levels.
 */
#include "params/MeterTagList.h"

#include "platform/ErrorState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ErrorState = kestrava::platform::ErrorState;

namespace kestrava::params {

void MeterTagList::report(std::string_view tag, int id) {
    std::string error;
    {
        std::lock_guard lock(mutex);
        tags += std::string(tag) + std::to_string(id) + " ";
        if (tags.size() > maxChars) tags.resize(maxChars);
        error = std::string(errorPrefix) + tags;
    }
    if (error.size() > maxErrorChars) error.resize(maxErrorChars);
    ErrorState::record(ErrorState::SawNan, error);
}

std::string MeterTagList::text() const {
    std::lock_guard lock(mutex);
    return tags;
}

bool passesMeterGuard(float& v) noexcept {
    // NaN fails every comparison, so it is rejected along with the out-of-range values.
    if (!(v > -4e11f && v < 4e11f)) return false;
    v = std::max(v, -3.9e11f);
    return true;
}

std::uint16_t meterLevelWord(float x) noexcept {
    if (x < 0.0f) return 0xFFFF;
    if (!(x >= 0.0f)) return 0;
    // Negative readings become 0xFFFF; otherwise 0..1 maps to 0..16384 rounded, e.g. 0.5 gives
    // 8192 and anything above 1 gives 16384.
    return static_cast<std::uint16_t>(std::min(x, 1.0f) * 16384.0f + 0.5f);
}

float meterDecibels(float v, float scale) noexcept {
    return 1.0f + 20.0f * scale * std::log(std::max(v, 1e-11f));
}

}  // namespace kestrava::params

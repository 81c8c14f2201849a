#pragma once

// The seed of the randomised tests: KESTRAVA_TEST_SEED when set (to replay a failure or try
// other inputs), else a fixed default, so that a plain run is repeatable.
#include <cstdint>
#include <cstdlib>

namespace kestrava::test {

inline std::uint32_t testSeed() {
    const char* text = std::getenv("KESTRAVA_TEST_SEED");
    return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : 20261210u;
}

}  // namespace kestrava::test
